// Which key each Windows virtual-key code stands for on Linux: its X keysym and its evdev code, as
// a US keyboard types them. One table serves every injection backend.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

struct VirtualKey {
    std::uint16_t virtualKey;
    std::uint32_t keysym;  // the X keysym
    std::uint16_t evdev;   // the Linux input key code; 0 where Linux has no such key
};

// The row of a virtual-key code, or nullptr for a code that names no key.
const VirtualKey* FindVirtualKey(std::uint16_t virtualKey);
// Every row, in table order.
std::span<const VirtualKey> VirtualKeys();
// Whether the code is a modifier (Shift, Ctrl, Alt, the Windows keys, either side), so that a
// backend that drops a shortcut can say so once, at its main key.
bool IsModifierKey(std::uint16_t virtualKey);

}  // namespace platform
