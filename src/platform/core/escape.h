// Printable forms of 8-bit text, so that one log line stays one line of output and no byte of it
// is obeyed by a terminal as a command, nor a character of it hides or reorders what is shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Only printable ASCII and well-formed UTF-8 characters from U+00A0 on stay as they are. Line
// feed, carriage return, tab and the backslash become \n, \r, \t and \\; every other byte becomes
// \xNN: the C0 controls and DEL, the C1 controls (which some terminals obey: 0x9B opens a CSI
// sequence) whether alone or written in UTF-8, and every byte of an ill-formed UTF-8 sequence
// (overlong forms such as E0 82 9B, which a lax decoder reads as CSI, surrogates, values past
// U+10FFFF, cut sequences, and 8-bit text in another code page, such as Latin-1). The format and
// direction characters that would hide text or turn it around (IsInvisible) become \uNNNN.
std::string EscapeControlBytes(std::string_view text);

// One piece of 8-bit text: a well-formed UTF-8 character of two or more bytes, or a single byte.
struct TextPiece {
    char32_t point;  // the character's code point, or the byte's value
    std::size_t length;
    bool character;  // a well-formed character of two or more bytes
};
// The piece that begins at text[i] (i < text.size()).
TextPiece PieceAt(std::string_view text, std::size_t i);

// The characters that show nothing of their own yet change what is shown around them: zero-width
// spaces and joiners, the word joiner and the invisible operators, the direction marks (the Arabic
// letter mark among them), embeddings, overrides and isolates, the line and paragraph separators,
// and the byte order mark.
bool IsInvisible(char32_t point);

// "\u202E": the form in which such a character is shown.
std::string CodePointEscape(char32_t point);

// A piece of `text` short enough to quote in a message: the whole when it has at most `most`
// bytes, else its first ones (never cutting a character) and "...".
std::string ShortPiece(std::string_view text, std::size_t most = 160);

}  // namespace platform
