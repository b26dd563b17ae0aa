// The token reader shared by the command interpreter and the hotkey parser.
#pragma once

#include <cstdint>

// Copies bytes of `source`, lowered (A-Z only), to `destination` until NUL, a byte below 0x20 or of
// 0x80 and above, or `delimiter`; writes a NUL and returns the count. -1 when capacity - 1 <= 0 or
// once capacity - 1 bytes are copied (then without a NUL). Source and destination may be the same.
std::int32_t ReadToken(const char* source, char* destination, int capacity, char delimiter);
