// Which evdev key each virtual-key code presses under the user's keyboard layout, so that a
// shortcut's letter is the key that gives that letter, as virtual-key codes mean it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A keyboard layout as xkbcommon names it: "fr", or "de" with the variant "nodeadkeys".
struct LayoutName {
    std::string layout;
    std::string variant;  // empty: the layout's default
    bool operator==(const LayoutName&) const = default;
};

// "fr" or "de:nodeadkeys", as --layout takes it.
std::string LayoutText(const LayoutName& name);

// A table from virtual-key code to evdev code, built once so that typing only reads it.
class KeyPositions {
  public:
    // The US positions: every key of the virtual-key table at its own place.
    KeyPositions();

    // Compiles `name` with libxkbcommon (from its include path: XKB_CONFIG_ROOT or the system's
    // xkb-data) and places the character keys by it; nullopt with *error when it cannot compile.
    static std::optional<KeyPositions> ForLayout(const LayoutName& name, std::string* error);

    // The evdev code that types `virtualKey`; 0 for a code that names no key.
    std::uint16_t Evdev(std::uint16_t virtualKey) const {
        return virtualKey < evdev_.size() ? evdev_[virtualKey] : 0;
    }
    // Every evdev code of the table, each once, for the keyboard to announce.
    std::vector<std::uint16_t> Codes() const;

  private:
    std::array<std::uint16_t, 256> evdev_{};
};

// The whole keymap of `name` in xkbcommon's text form, as a Wayland keyboard hands it over; nullopt
// with *error when it cannot compile.
std::optional<std::string> KeymapText(const LayoutName& name, std::string* error);

}  // namespace platform
