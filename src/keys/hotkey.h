// Hotkey codes: parsing a shortcut text, and typing a code as its series of key events.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class KeyInjector;
}

constexpr std::int32_t HOTKEY_ALT = 0x10000;
constexpr std::int32_t HOTKEY_CTRL = 0x20000;
constexpr std::int32_t HOTKEY_SHIFT = 0x40000;
constexpr std::int32_t HOTKEY_OS = 0x80000;

// The hotkey code of a shortcut text: 0 for empty or blanks, -1 for missing or invalid.
std::int32_t ParseHotkeySpec(const char* spec);
// Why ParseHotkeySpec rejects the text, for the log; empty when it does not.
std::string HotkeySpecProblem(const char* spec);
// Types the code's key events through the injector in order; nothing for 0 or below. Always 0.
std::int32_t SendHotkey(platform::KeyInjector& keys, std::int32_t code);
// The two halves of SendHotkey, for a shortcut held while a button is: the modifiers then the
// main key go down; the main key then the modifiers, in reverse, come up. Nothing for 0 or below.
void PressHotkey(platform::KeyInjector& keys, std::int32_t code);
void ReleaseHotkey(platform::KeyInjector& keys, std::int32_t code);
