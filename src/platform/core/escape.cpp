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

// U+0080-U+009F, the C1 controls, written in UTF-8: C2 80 to C2 9F.
bool IsC1Character(std::string_view text, size_t i, size_t length) {
    return length == 2 && Byte(text, i) == 0xC2 && Byte(text, i + 1) < 0xA0;
}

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

std::string EscapeControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = Byte(text, i);
        const size_t length = c >= 0x80 ? Utf8Length(text, i) : 0;
        if (length > 0 && !IsC1Character(text, i, length)) {
            out.append(text.substr(i, length));
            i += length - 1;
        } else {
            // A lead byte that begins no character here, or a C1 character's C2, is escaped
            // alone; the bytes after it, which no longer follow a lead, are escaped as they come.
            AppendByte(out, c);
        }
    }
    return out;
}

}  // namespace platform
