#include "platform/core/parse_number.h"

#include <charconv>

namespace platform {

std::optional<std::uint32_t> ParseNumber(const std::string& text, std::uint32_t max,
                                         Digits digits) {
    const char* first = text.data();
    const char* last = first + text.size();
    int base = 10;
    if (digits == Digits::kDecimalOrHex && text.size() > 2 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X')) {
        first += 2;
        base = 16;
    }
    // from_chars takes no sign, blank or prefix of its own, so each of those is refused here.
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value, base);
    if (error != std::errc() || end != last || first == last || value > max) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace platform
