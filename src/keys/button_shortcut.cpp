/*
 * Reads a shortcut such as left+ctrl into one number and writes such a number back as text. The
 * low 16 bits hold the virtual-key code and the HOTKEY_ flags lie above them, so key and modifiers
 * join with a plain OR. Named keys and modifiers go through the same tables in both directions,
 * which keeps reading and writing in step. Reading stops at the first mistake and returns -1 with
 * its reason.
 */
#include "keys/button_shortcut.h"

#include <cctype>
#include <iterator>

#include "keys/hotkey.h"

namespace {

// A virtual-key code should stand in one row only: with two, ShortcutText would write the name of
// the last. Names are lower case, since the text is lowered before it is compared.
struct NamedKey {
    const char* name;
    std::uint16_t virtualKey;
};

// Beside the letters, digits and f1-f24.
constexpr NamedKey kNamedKeys[] = {
    {"space", 0x20},    {"enter", 0x0D},    {"tab", 0x09},       {"esc", 0x1B},
    {"backspace", 0x08}, {"insert", 0x2D},  {"delete", 0x2E},    {"left", 0x25},
    {"right", 0x27},    {"up", 0x26},       {"down", 0x28},      {"home", 0x24},
    {"end", 0x23},      {"pageup", 0x21},   {"pagedown", 0x22},  {"playpause", 0xB3},
    {"stop", 0xB2},     {"next", 0xB0},     {"prev", 0xB1},      {"mute", 0xAD},
    {"volumedown", 0xAE}, {"volumeup", 0xAF},
};

struct ModifierWord {
    const char* word;
    std::int32_t flag;
};
// In the order they go down, which is the order a shortcut is written back in.
constexpr ModifierWord kModifierWords[] = {
    {"ctrl", HOTKEY_CTRL}, {"alt", HOTKEY_ALT}, {"shift", HOTKEY_SHIFT}, {"os", HOTKEY_OS}};

constexpr std::uint16_t kVkF1 = 0x70;
constexpr int kHighestFunctionKey = 24;

// The virtual-key code of a key name (lower case), or 0.
std::uint16_t KeyOfName(const std::string& name) {
    // The virtual-key code of a letter or digit is its upper-case ASCII code: 'a' gives 0x41, and
    // '7' stays 0x37.
    if (name.size() == 1 && (std::islower(static_cast<unsigned char>(name[0])) ||
                             std::isdigit(static_cast<unsigned char>(name[0]))))
        return static_cast<std::uint16_t>(std::toupper(static_cast<unsigned char>(name[0])));
    for (const NamedKey& key : kNamedKeys)
        if (name == key.name) return key.virtualKey;
    // f1 to f24, written without leading zeros.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] != '0') {
        int number = 0;
        for (std::size_t i = 1; i < name.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
            number = number * 10 + (name[i] - '0');
        }
        // f12 gives number 12 and so 0x70 + 11 = 0x7B; f25 falls through to the 0 below.
        if (number >= 1 && number <= kHighestFunctionKey)
            return static_cast<std::uint16_t>(kVkF1 + number - 1);
    }
    return 0;
}

// 0 can mean an unknown word because no modifier's flag is 0.
std::int32_t FlagOfWord(const std::string& word) {
    for (const ModifierWord& modifier : kModifierWords)
        if (word == modifier.word) return modifier.flag;
    return 0;
}

std::string Lowered(const std::string& text) {
    std::string lowered;
    for (unsigned char c : text) lowered += static_cast<char>(std::tolower(c));
    return lowered;
}

}  // namespace

// Kept by hand beside kNamedKeys: a name added there is missing from the error texts until it is
// added here too.
const char* const kShortcutKeys =
    "a-z, 0-9, f1-f24, space, enter, tab, esc, backspace, insert, delete, left, right, up, down, "
    "home, end, pageup, pagedown, and the media keys playpause, stop, next, prev, mute, "
    "volumedown, volumeup";

ShortcutRead ReadButtonShortcut(const std::string& text) {
    if (text.empty()) return {};
    for (unsigned char c : text) {
        // Checked before anything is quoted, which also keeps control bytes out of the problem
        // texts.
        if (c <= ' ' || c >= 0x7F)
            return {-1, "no blanks or other characters than letters, digits and '+' (as left+ctrl)"};
    }
    const std::string lowered = Lowered(text);
    std::size_t end = lowered.find('+');
    const std::string key = lowered.substr(0, end);
    if (key.empty()) return {-1, "no key before the first '+' (as left+ctrl)"};
    const std::uint16_t virtualKey = KeyOfName(key);
    if (virtualKey == 0) {
        // For "ctrl+left" the key read is ctrl, so the hint shows the right order instead of
        // calling ctrl unknown.
        if (FlagOfWord(key) != 0)
            return {-1, "the key comes first, then its modifiers (as left+" + key + ")"};
        return {-1, "unknown key '" + key + "' (expected one of " + kShortcutKeys + ")"};
    }
    std::int32_t flags = 0;
    // For "left+ctrl" end is 4, so start is 5 and the word runs to the end of the text. A trailing
    // '+' puts start at the text's size, where substr gives an empty word, refused below.
    while (end != std::string::npos) {
        const std::size_t start = end + 1;
        end = lowered.find('+', start);
        const std::string word = lowered.substr(start, end == std::string::npos ? end : end - start);
        if (word.empty()) return {-1, "an empty modifier after a '+'"};
        const std::int32_t flag = FlagOfWord(word);
        if (flag == 0)
            return {-1, "unknown modifier '" + word + "' (expected alt, ctrl, shift or os)"};
        flags |= flag;
    }
    // left+ctrl becomes 0x20000 | 0x25 = 0x20025.
    return {flags | virtualKey, ""};
}

std::string ShortcutText(std::int32_t code) {
    if (code <= 0) return "";
    const auto virtualKey = static_cast<std::uint16_t>(code & 0xFFFF);
    std::string text;
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
        text = static_cast<char>(std::tolower(virtualKey));
    } else if (virtualKey >= kVkF1 && virtualKey < kVkF1 + kHighestFunctionKey) {
        (text = 'f') += std::to_string(virtualKey - kVkF1 + 1);  // in steps, as GCC 12 wants
    } else {
        for (const NamedKey& key : kNamedKeys)
            if (key.virtualKey == virtualKey) text = key.name;
    }
    // Tested before the modifiers are added, or a code of no known key would come back as "+ctrl".
    if (text.empty()) return "";
    for (const ModifierWord& modifier : kModifierWords)
        if (code & modifier.flag) text += std::string("+") + modifier.word;
    return text;
}
