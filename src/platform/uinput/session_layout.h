// Which keyboard layout the user types with, and where that was learnt: the command line, the
// environment, the X server, or the system's keyboard configuration.
#pragma once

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
};

struct SessionLayout {
    LayoutName name;
    // For the log: "from --layout", "from ~/.config/tellgate/tellgate.toml" (the setting),
    // "from /etc/default/keyboard", "by default".
    std::string source;
};

// The first source that names a layout: the setting, the environment, the X server of `display`
// (_XKB_RULES_NAMES; empty: none) and the keyboard file; else "us". Of a list of layouts
// ("us,de") the first is the one the keyboard starts in.
SessionLayout FindLayout(const LayoutSources& sources, const std::string& display);

// LAYOUT[:VARIANT] as --layout takes it.
LayoutName ParseLayoutOption(const std::string& text);

}  // namespace platform
