/*
 * Turns text into a bounded unsigned number or says why it cannot. Both public functions go
 * through Read, so for the same arguments the reason given matches the refusal.
 */
#include "platform/core/parse_number.h"

#include <charconv>

namespace platform {

namespace {

enum class Reading { kNumber, kNotANumber, kOutOfRange };

Reading Read(const std::string& text, std::uint32_t max, Digits digits, std::uint32_t* out) {
    const char* first = text.data();
    const char* last = first + text.size();
    int base = 10;
    // A bare "0x" fails the size test, is read as decimal, stops at the x and is not a number.
    if (digits == Digits::kDecimalOrHex && text.size() > 2 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X')) {
        first += 2;
        base = 16;
    }
    // from_chars takes no sign, blank or prefix of its own, so each of those is refused here.
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value, base);
    // Checked before the range because from_chars passes over all the digits even on overflow:
    // twenty nines are out of range, but twenty nines and a "z" are not a number.
    if (first == last || end != last) return Reading::kNotANumber;
    // Both tests are needed: on overflow value stays 0, which would pass the comparison with max.
    if (error == std::errc::result_out_of_range || value > max) return Reading::kOutOfRange;
    if (error != std::errc()) return Reading::kNotANumber;
    *out = static_cast<std::uint32_t>(value);
    return Reading::kNumber;
}

}  // namespace

std::optional<std::uint32_t> ParseNumber(const std::string& text, std::uint32_t max,
                                         Digits digits) {
    std::uint32_t value = 0;
    if (Read(text, max, digits, &value) != Reading::kNumber) return std::nullopt;
    return value;
}

std::string NumberProblem(const std::string& text, std::uint32_t max, Digits digits) {
    std::uint32_t value = 0;
    switch (Read(text, max, digits, &value)) {
        case Reading::kNumber:
            return "";
        case Reading::kOutOfRange:
            return "out of range";
        default:
            return "not a number";
    }
}

}  // namespace platform
