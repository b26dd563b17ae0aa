// Numbers typed on the command line or sent on the control channel: the one parser for them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class Digits { kDecimalOrHex, kDecimal };

// A whole number in [0, max] written in decimal (a leading 0 is no octal) or, unless kDecimal,
// 0x-hex; none for anything else: a sign, a blank, a trailing character, an empty text.
std::optional<std::uint32_t> ParseNumber(const std::string& text, std::uint32_t max,
                                         Digits digits = Digits::kDecimalOrHex);

// Why ParseNumber refuses `text`: "not a number", or "out of range" for digits whose value
// passes `max`; empty when it takes it.
std::string NumberProblem(const std::string& text, std::uint32_t max,
                          Digits digits = Digits::kDecimalOrHex);

}  // namespace platform
