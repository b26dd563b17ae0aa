#include "platform/core/escape.h"

#include <cstdio>
#include <iterator>

namespace platform {

namespace {

void AppendHex(std::string& out, unsigned char c) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
}

// The well-formed UTF-8 characters of two or more bytes, by lead byte: the range of the second
// byte is narrower after E0, ED, F0 and F4, which keeps out overlong forms (E0 82 9B is U+009B,
// CSI, in three bytes), surrogates (ED A0-BF) and values past U+10FFFF (F4 90-BF).
struct Form {
    unsigned char firstLead, lastLead;
    unsigned char secondLow, secondHigh;
    size_t length;
};
constexpr Form kForms[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

unsigned char Byte(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }

// The length of the well-formed UTF-8 character of two or more bytes at text[i]; 0 for none.
size_t Utf8Length(std::string_view text, size_t i) {
    const unsigned char lead = Byte(text, i);
    const Form* form = std::begin(kForms);
    while (form != std::end(kForms) && (lead < form->firstLead || lead > form->lastLead)) ++form;
    if (form == std::end(kForms) || i + form->length > text.size()) return 0;
    const unsigned char second = Byte(text, i + 1);
    if (second < form->secondLow || second > form->secondHigh) return 0;
    for (size_t k = 2; k < form->length; ++k)
        if ((Byte(text, i + k) & 0xC0) != 0x80) return 0;
    return form->length;
}

// A byte that stands for itself: printable ASCII but the backslash, which escapes begin with.
bool IsPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }

void AppendByte(std::string& out, unsigned char c) {
    switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Past ASCII, a byte that is not part of a well-formed character is escaped whatever
            // its value: a terminal's decoder may take ill-formed bytes for a C1 control.
            if (c < 0x20 || c >= 0x7F) {
                AppendHex(out, c);
            } else {
                out += static_cast<char>(c);
            }
    }
}

}  // namespace

TextPiece PieceAt(std::string_view text, size_t i) {
    const unsigned char lead = Byte(text, i);
    const size_t length = lead >= 0x80 ? Utf8Length(text, i) : 0;
    if (length == 0) return {lead, 1, false};
    char32_t point = lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) point = (point << 6) | (Byte(text, i + k) & 0x3F);
    return {point, length, true};
}

bool IsInvisible(char32_t point) {
    return point == 0x061C || (point >= 0x200B && point <= 0x200F) ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2060 && point <= 0x2064) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0x2028 || point == 0x2029 ||
           point == 0xFEFF;
}

std::string CodePointEscape(char32_t point) {
    char escaped[12];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(point));
    return escaped;
}

std::string EscapeControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Printable ASCII, most of any line, goes as it is: a run at a time.
        size_t plain = i;
        while (plain < text.size() && IsPlainAscii(Byte(text, plain))) ++plain;
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        const TextPiece piece = PieceAt(text, i);
        if (piece.character && piece.point < 0xA0) {
            // A C1 character's C2 is escaped alone; the byte after it, which no longer follows a
            // lead, is escaped as it comes.
            AppendByte(out, Byte(text, i));
            ++i;
            continue;
        }
        if (piece.character && IsInvisible(piece.point)) {
            out += CodePointEscape(piece.point);
        } else if (piece.character) {
            out.append(text.substr(i, piece.length));
        } else {
            // A lead byte that begins no character here is escaped alone, and so are the bytes
            // after it, as they come.
            AppendByte(out, Byte(text, i));
        }
        i += piece.length;
    }
    return out;
}

std::string ShortPiece(std::string_view text, size_t most) {
    if (text.size() <= most) return std::string(text);
    size_t end = 0;
    while (end < text.size()) {
        const size_t next = end + PieceAt(text, end).length;
        if (next > most) break;
        end = next;
    }
    return std::string(text.substr(0, end)) + "...";
}

}  // namespace platform
