// Printable forms of 8-bit text, so that one log line stays one line of output.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Control bytes and the backslash become C-style escapes (\n, \r, \t, \\, \xNN): the C0 bytes, DEL
// and the C1 bytes 0x80-0x9F, which some terminals obey as commands (0x9B opens a CSI sequence),
// whether they stand alone or as the UTF-8 form of U+0080-U+009F. Other bytes stay, so that UTF-8
// and Latin-1 text print as they are.
std::string EscapeControlBytes(std::string_view text);

}  // namespace platform
