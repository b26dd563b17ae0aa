// Printable forms of 8-bit text, so that one log line stays one line of output and no byte of it
// is obeyed by a terminal as a command.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Only printable ASCII and well-formed UTF-8 characters from U+00A0 on stay as they are. Line
// feed, carriage return, tab and the backslash become \n, \r, \t and \\; every other byte becomes
// \xNN: the C0 controls and DEL, the C1 controls (which some terminals obey: 0x9B opens a CSI
// sequence) whether alone or written in UTF-8, and every byte of an ill-formed UTF-8 sequence
// (overlong forms such as E0 82 9B, which a lax decoder reads as CSI, surrogates, values past
// U+10FFFF, cut sequences, and 8-bit text in another code page, such as Latin-1).
std::string EscapeControlBytes(std::string_view text);

}  // namespace platform
