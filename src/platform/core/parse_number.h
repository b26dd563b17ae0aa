// Numbers typed on the command line or sent on the control channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A whole number in [0, max], decimal or 0x-hex; none for anything else.
std::optional<std::uint32_t> ParseNumber(const std::string& text, std::uint32_t max);

}  // namespace platform
