#include <cstring>
#include <string>

#include "keys/hotkey.h"
#include "keys/token.h"

namespace {

constexpr std::size_t kMaxSpecLength = 30;
constexpr int kTokenCapacity = 8;  // six characters, a terminator and the byte that proves the end
constexpr std::int32_t kVkSpace = 0x20;
constexpr std::int32_t kVkBeforeF1 = 0x6F;
constexpr int kHighestFunctionKey = 12;

// A part of the text in quotes. Built up in steps: GCC 12 takes "'" + a temporary for an
// overlapping copy (-Wrestrict) in an optimised build.
std::string Quoted(const char* part) {
    std::string quoted = "'";
    quoted += part;
    quoted += '\'';
    return quoted;
}

// Says why a text was rejected, where the caller asked.
void Why(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
}

// The main key's virtual-key code of a key token, or -1.
std::int32_t MainKeyCode(const char* token, int length, std::string* why) {
    if (length == 1) {
        const auto key = static_cast<unsigned char>(token[0]);
        return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
    }
    if (std::strcmp(token, "space") == 0) {
        return kVkSpace;
    }
    if (token[0] != 'f') {
        Why(why, Quoted(token) + " is no key (one character, space or f1 to f12)");
        return -1;
    }
    // Only the digits right after the f count; whatever follows them is ignored.
    int number = 0;
    for (const char* digit = token + 1; *digit >= '0' && *digit <= '9'; ++digit) {
        number = number * 10 + (*digit - '0');
    }
    if (number > kHighestFunctionKey) {
        Why(why, Quoted(token) + " is no key (the function keys go up to f12)");
        return -1;
    }
    return kVkBeforeF1 + number;
}

// The modifier bit of a modifier word, in its place in the hotkey code; 0 for any other word.
std::int32_t ModifierFlag(const char* word) {
    static constexpr struct {
        const char* word;
        std::int32_t flag;
    } kModifiers[] = {
        {"alt", HOTKEY_ALT}, {"shift", HOTKEY_SHIFT}, {"ctrl", HOTKEY_CTRL}, {"os", HOTKEY_OS}};
    for (const auto& modifier : kModifiers) {
        if (std::strcmp(word, modifier.word) == 0) {
            return modifier.flag;
        }
    }
    return 0;
}

// The modifier bits of the tokens from `offset` on, or -1 for a bad token.
std::int32_t ModifierFlags(const char* copy, std::size_t length, std::size_t offset,
                           std::string* why) {
    std::int32_t flags = 0;
    char token[kTokenCapacity];
    while (offset < length) {
        const std::int32_t read = ReadToken(copy + offset, token, kTokenCapacity, '+');
        if (read < 0) {
            Why(why, "a modifier is at most 6 characters (alt, ctrl, shift or os)");
            return -1;
        }
        if (read == 0) {
            break;  // two '+' in a row: the rest of the shortcut text is ignored
        }
        offset += static_cast<std::size_t>(read) + 1;
        const std::int32_t flag = ModifierFlag(token);
        if (flag == 0) {
            Why(why, Quoted(token) + " is no modifier (alt, ctrl, shift or os)");
            return -1;
        }
        flags |= flag;
    }
    return flags;
}

// The parser itself; `why` (when given) gets the reason of a rejection.
std::int32_t Parse(const char* spec, std::string* why) {
    if (spec == nullptr) {
        Why(why, "no text");
        return -1;
    }
    while (*spec == ' ') {
        ++spec;
    }
    const std::size_t length = std::strlen(spec);
    if (length == 0) {
        return 0;
    }
    if (length > kMaxSpecLength) {
        Why(why, "longer than 30 characters");
        return -1;
    }
    char copy[kMaxSpecLength + 2] = {};
    std::memcpy(copy, spec, length);

    char key[kTokenCapacity];
    const std::int32_t keyLength = ReadToken(copy, key, kTokenCapacity, '+');
    if (keyLength == 0) {
        Why(why, "no key before the first '+'");
        return -1;
    }
    if (keyLength < 0) {
        Why(why, "the key is at most 6 characters (one character, space or f1 to f12)");
        return -1;
    }
    const std::int32_t keyCode = MainKeyCode(key, keyLength, why);
    if (keyCode < 0) {
        return -1;
    }
    const std::int32_t flags =
        ModifierFlags(copy, length, static_cast<std::size_t>(keyLength) + 1, why);
    if (flags < 0) {
        return -1;
    }
    return flags | keyCode;
}

}  // namespace

std::int32_t ParseHotkeySpec(const char* spec) { return Parse(spec, nullptr); }

std::string HotkeySpecProblem(const char* spec) {
    std::string why;
    return Parse(spec, &why) < 0 ? why : std::string();
}
