#include <cstring>

#include "keys/hotkey.h"
#include "keys/token.h"

namespace {

constexpr std::size_t kMaxSpecLength = 30;
constexpr int kTokenCapacity = 8;  // six characters, a terminator and the byte that proves the end
constexpr std::int32_t kVkSpace = 0x20;
constexpr std::int32_t kVkBeforeF1 = 0x6F;
constexpr int kHighestFunctionKey = 12;

// The main key's virtual-key code of a key token, or -1.
std::int32_t MainKeyCode(const char* token, int length) {
    if (length == 1) {
        const auto key = static_cast<unsigned char>(token[0]);
        return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
    }
    if (std::strcmp(token, "space") == 0) {
        return kVkSpace;
    }
    if (token[0] != 'f') {
        return -1;
    }
    // Only the digits right after the f count; whatever follows them is ignored.
    int number = 0;
    for (const char* digit = token + 1; *digit >= '0' && *digit <= '9'; ++digit) {
        number = number * 10 + (*digit - '0');
    }
    return number > kHighestFunctionKey ? -1 : kVkBeforeF1 + number;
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
std::int32_t ModifierFlags(const char* copy, std::size_t length, std::size_t offset) {
    std::int32_t flags = 0;
    char token[kTokenCapacity];
    while (offset < length) {
        const std::int32_t read = ReadToken(copy + offset, token, kTokenCapacity, '+');
        if (read < 0) {
            return -1;
        }
        if (read == 0) {
            break;  // two '+' in a row: the rest of the shortcut text is ignored
        }
        offset += static_cast<std::size_t>(read) + 1;
        const std::int32_t flag = ModifierFlag(token);
        if (flag == 0) {
            return -1;
        }
        flags |= flag;
    }
    return flags;
}

}  // namespace

std::int32_t ParseHotkeySpec(const char* spec) {
    if (spec == nullptr) {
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
        return -1;
    }
    char copy[kMaxSpecLength + 2] = {};
    std::memcpy(copy, spec, length);

    char key[kTokenCapacity];
    const std::int32_t keyLength = ReadToken(copy, key, kTokenCapacity, '+');
    if (keyLength <= 0) {
        return -1;
    }
    const std::int32_t keyCode = MainKeyCode(key, keyLength);
    if (keyCode < 0) {
        return -1;
    }
    const std::int32_t flags = ModifierFlags(copy, length, static_cast<std::size_t>(keyLength) + 1);
    if (flags < 0) {
        return -1;
    }
    return flags | keyCode;
}
