// Which keyboard layout the user types with, and where that was learnt: the command line, the
// environment, the X server, or the system's keyboard configuration.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/setting_origin.h"
#include "platform/uinput/keymap.h"

namespace platform {

struct LayoutSources {
    std::string option;          // the layout setting, LAYOUT[:VARIANT]; empty: not set
    SettingOrigin optionOrigin;  // where it was set: --layout or a settings file
    std::string envLayout;       // $XKB_DEFAULT_LAYOUT
    std::string envVariant;      // $XKB_DEFAULT_VARIANT
    std::string keyboardFile = "/etc/default/keyboard";  // XKBLAYOUT, XKBVARIANT
    // In a Wayland session the desktop keeps the layout in its own settings: GNOME's input
    // sources (the text `gsettings get org.gnome.desktop.input-sources sources` prints, asked
    // only when needed; empty: not GNOME) and KDE Plasma's kxkbrc (LayoutList, VariantList).
    std::function<std::string()> gnomeInputSources;
    std::string kdeLayoutFile;  // empty: not looked at
};

struct SessionLayout {
    LayoutName name;
    // For the log: "from --layout", "from ~/.config/tellgate/tellgate.toml" (the setting),
    // "from /etc/default/keyboard", "by default".
    std::string source;
};

// The first source that names a layout: the setting, the environment, the X server of `display`
// (_XKB_RULES_NAMES; empty: none), the desktop's settings and the keyboard file; else "us". Of a
// list of layouts
// ("us,de") the first is the one the keyboard starts in.
SessionLayout FindLayout(const LayoutSources& sources, const std::string& display);

// The first xkb layout of GNOME's input sources, as gsettings prints them:
// "[('xkb', 'fr+azerty'), ('ibus', 'anthy')]" gives fr with the variant azerty.
std::optional<LayoutName> FromGnomeSources(const std::string& text);

// What `gsettings get org.gnome.desktop.input-sources sources` prints; empty where gsettings is
// missing or fails.
std::string GnomeInputSources();

// LAYOUT[:VARIANT] as --layout takes it.
LayoutName ParseLayoutOption(const std::string& text);

}  // namespace platform
