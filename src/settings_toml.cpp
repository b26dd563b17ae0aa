// Reads a settings file's text with toml++: the one part of the settings that needs the parser,
// linked into the programs that show the Settings dialog and into the toml module, which a start
// without a settings file never loads.
#include <toml++/toml.h>

#include "keys/button_shortcut.h"
#include "platform/core/config_toml.h"
#include "platform/core/escape.h"
#include "platform/sim/sim_buttons.h"
#include "settings.h"

namespace {

// Read puts this list into the unknown-setting message, so it must name the same keys as the
// branches there; the tests compare it word for word.
constexpr const char* kKeyNames = "keys, layout, driver, listen, port, buttons";

// Thrown by the readers below and caught in ParseSettings, so the first mistake met ends the
// reading. The key is the full dotted name, as buttons.frwd.hold.
struct SettingError {
    toml::source_region where;
    std::string key;
    std::string what;
};

std::string Text(const toml::node& node, const std::string& key,
                 std::string (*problem)(const std::string&)) {
    const toml::value<std::string>* value = node.as_string();
    if (value == nullptr) throw SettingError{node.source(), key, "expected a string"};
    // The check returns the reason a value is refused, or an empty text when it is good.
    if (std::string why = problem(value->get()); !why.empty())
        throw SettingError{node.source(), key, why};
    return value->get();
}

std::uint16_t Port(const toml::node& node) {
    const toml::value<std::int64_t>* value = node.as_integer();
    if (value == nullptr)
        throw SettingError{node.source(), "port", "not a number (a port from 0 to 65535)"};
    // Compared at 64 bits, before the cast: 70000 cut to 16 bits would pass as port 4464. Zero is
    // in range and accepted.
    if (value->get() < 0 || value->get() > 65535)
        throw SettingError{node.source(), "port", "out of range (a port from 0 to 65535)"};
    return static_cast<std::uint16_t>(value->get());
}

std::string Shortcut(const toml::node& node, const std::string& key) {
    const toml::value<std::string>* value = node.as_string();
    if (value == nullptr)
        throw SettingError{node.source(), key, "expected a shortcut in quotes, as \"left+ctrl\""};
    if (std::string why = ReadButtonShortcut(value->get()).problem; !why.empty())
        throw SettingError{node.source(), key, why};
    return value->get();
}

// A button's binding: a shortcut text, or a table of the shortcut and whether it is held.
ButtonSetting Button(const toml::node& node, const std::string& key) {
    const toml::table* table = node.as_table();
    // A bare text means a tap, so hold is false.
    if (table == nullptr) return {Shortcut(node, key), false};
    ButtonSetting setting;
    // An empty shortcut is a valid value (stop = ""), so an empty setting.shortcut cannot tell a
    // missing key from one given empty; this flag can.
    bool named = false;
    for (auto&& [part, value] : *table) {
        const std::string name(part.str());
        if (name == "shortcut") {
            setting.shortcut = Shortcut(value, key + ".shortcut");
            named = true;
        } else if (name == "hold") {
            const toml::value<bool>* hold = value.as_boolean();
            if (hold == nullptr)
                throw SettingError{value.source(), key + ".hold", "expected true or false"};
            setting.hold = hold->get();
        } else {
            // The place is the key's own, since the name is what is wrong; a bad value is reported
            // where the value stands.
            throw SettingError{part.source(), key + "." + platform::ShortPiece(name),
                               "unknown key (expected shortcut and hold)"};
        }
    }
    // Asked only after the loop, when each key of the table has been seen. The missing key has no
    // place, so the table's is given.
    if (!named)
        throw SettingError{node.source(), key,
                           "no shortcut (as { shortcut = \"left+ctrl\", hold = true })"};
    return setting;
}

ButtonSettings Buttons(const toml::node& node) {
    const toml::table* table = node.as_table();
    if (table == nullptr)
        throw SettingError{node.source(), "buttons",
                           "expected a table of buttons (a [buttons] header, then play = \"q\")"};
    ButtonSettings buttons;
    for (auto&& [button, value] : *table) {
        const std::string name(button.str());
        // The name is checked before the value is read, so under an unknown button the name is
        // reported, whatever its value holds.
        if (!platform::ButtonEventCode(name, true))
            throw SettingError{button.source(), "buttons." + platform::ShortPiece(name),
                               "unknown button (expected one of: " + platform::ButtonNames() + ")"};
        buttons[name] = Button(value, "buttons." + name);
    }
    return buttons;
}

SettingValues Read(const toml::table& root, SettingPlaces* places) {
    SettingValues values;
    for (auto&& [key, node] : root) {
        const std::string name(key.str());
        (*places)[name] = {key.source().begin.line, key.source().begin.column};
        if (name == "keys") {
            values.keys = Text(node, name, KeysProblem);
        } else if (name == "layout") {
            values.layout = Text(node, name, LayoutProblem);
        } else if (name == "driver") {
            values.driver = Text(node, name, DriverProblem);
        } else if (name == "listen") {
            values.listen = Text(node, name, ListenProblem);
        } else if (name == "port") {
            values.port = Port(node);
        } else if (name == "buttons") {
            values.buttons = Buttons(node);
        } else {
            throw SettingError{key.source(), platform::ShortPiece(name),
                               std::string("unknown setting (expected one of: ") + kKeyNames + ")"};
        }
    }
    return values;
}

}  // namespace

// Returns either values or an error. Text that is not TOML stops at the parser's message; a wrong
// key or value comes back from Read as a SettingError and is turned into text here, so that
// exception does not reach the caller.
SettingsRead ParseSettings(const std::string& text, const std::string& path) {
    SettingsRead read;
    platform::ConfigToml parsed = platform::ParseConfigToml(text, path);
    if (!parsed.error.empty()) {
        read.error = parsed.error;
        return read;
    }
    try {
        read.values = Read(parsed.table, &read.places);
    } catch (const SettingError& error) {
        // Gives, for example, "f.toml:1:8: port: out of range (a port from 0 to 65535)".
        read.error =
            platform::ConfigPlace(path, error.where.begin) + ": " + error.key + ": " + error.what;
        // One mistake refuses the whole file: the settings read before it are not handed out,
        // though their places stay in read.places.
        read.values = {};
    }
    return read;
}
