#include "keys/hotkey.h"
#include "platform/key_injector.h"

namespace {

constexpr std::uint16_t VK_SHIFT = 0x10;
constexpr std::uint16_t VK_CONTROL = 0x11;
constexpr std::uint16_t VK_MENU = 0x12;
constexpr std::uint16_t VK_LWIN = 0x5B;

struct Modifier {
    std::int32_t flag;
    std::uint16_t key;
};

// The order in which modifiers go down; they come up in the reverse order. It is not the order
// of their bits.
constexpr Modifier kModifiersDown[] = {{HOTKEY_CTRL, VK_CONTROL},
                                       {HOTKEY_ALT, VK_MENU},
                                       {HOTKEY_SHIFT, VK_SHIFT},
                                       {HOTKEY_OS, VK_LWIN}};
constexpr int kModifierCount = sizeof(kModifiersDown) / sizeof(kModifiersDown[0]);

}  // namespace

void PressHotkey(platform::KeyInjector& keys, std::int32_t code) {
    if (code <= 0) return;
    // A refused event does not stop the series, so every result is dropped.
    for (const Modifier& modifier : kModifiersDown) {
        if (code & modifier.flag) keys.Inject(modifier.key, true);
    }
    keys.Inject(static_cast<std::uint16_t>(code & 0xFFFF), true);
}

void ReleaseHotkey(platform::KeyInjector& keys, std::int32_t code) {
    if (code <= 0) return;
    keys.Inject(static_cast<std::uint16_t>(code & 0xFFFF), false);
    for (int i = kModifierCount - 1; i >= 0; --i) {
        if (code & kModifiersDown[i].flag) keys.Inject(kModifiersDown[i].key, false);
    }
}

std::int32_t SendHotkey(platform::KeyInjector& keys, std::int32_t code) {
    PressHotkey(keys, code);
    ReleaseHotkey(keys, code);
    return 0;
}
