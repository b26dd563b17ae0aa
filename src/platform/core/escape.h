// Printable forms of 8-bit text, so that one log line stays one line of output.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Control bytes and the backslash become C-style escapes (\n, \r, \t, \\, \xNN); others stay.
std::string EscapeControlBytes(std::string_view text);

}  // namespace platform
