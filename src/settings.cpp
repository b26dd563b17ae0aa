// Reads the settings files with toml++. A mistake stops the start, reported as a bad device profile
// is (file, line, column, key): a setting silently ignored would be worse than none.
#include "settings.h"

#include <toml++/toml.h>

#include <tuple>

#include "keys/button_shortcut.h"
#include "platform/core/config_file.h"
#include "platform/core/escape.h"
#include "platform/core/program_files.h"
#include "platform/sim/sim_buttons.h"
#include "platform/socket/listen_address.h"

namespace {

constexpr const char* kKeyNames = "keys, layout, driver, listen, port, buttons";

struct SettingError {
    toml::source_region where;
    std::string key;
    std::string what;
};

std::string Text(const toml::node& node, const std::string& key,
                 std::string (*problem)(const std::string&)) {
    const toml::value<std::string>* value = node.as_string();
    if (value == nullptr) throw SettingError{node.source(), key, "expected a string"};
    if (std::string why = problem(value->get()); !why.empty())
        throw SettingError{node.source(), key, why};
    return value->get();
}

std::uint16_t Port(const toml::node& node) {
    const toml::value<std::int64_t>* value = node.as_integer();
    if (value == nullptr)
        throw SettingError{node.source(), "port", "not a number (a port from 0 to 65535)"};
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
    if (table == nullptr) return {Shortcut(node, key), false};
    ButtonSetting setting;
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
            throw SettingError{part.source(), key + "." + platform::ShortPiece(name),
                               "unknown key (expected shortcut and hold)"};
        }
    }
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

// Whether `values` names the setting of that key.
bool Names(const SettingValues& values, const std::string& key) {
    if (key == "keys") return values.keys.has_value();
    if (key == "layout") return values.layout.has_value();
    if (key == "driver") return values.driver.has_value();
    if (key == "listen") return values.listen.has_value();
    if (key.starts_with("buttons.")) return values.buttons.contains(key.substr(8));
    return key == "port" && values.port.has_value();
}

}  // namespace

Settings Overlay(Settings settings, const SettingValues& values) {
    if (values.keys) settings.keys = *values.keys;
    if (values.layout) settings.layout = *values.layout;
    if (values.driver) settings.driver = *values.driver;
    if (values.listen) settings.listen = *values.listen;
    if (values.port) settings.port = *values.port;
    for (const auto& [button, setting] : values.buttons) {
        if (setting.shortcut.empty()) {
            settings.buttons.erase(button);
        } else {
            settings.buttons[button] = setting;
        }
    }
    return settings;
}

std::vector<ButtonBinding> BoundButtons(const Settings& settings) {
    std::vector<ButtonBinding> bound;
    for (const std::string& button : platform::ButtonNameList()) {
        auto setting = settings.buttons.find(button);
        if (setting == settings.buttons.end()) continue;
        const std::int32_t hotkey = ReadButtonShortcut(setting->second.shortcut).code;
        // The files were checked as they were read: a shortcut here reads.
        if (hotkey > 0)
            bound.push_back(
                {button, *platform::ButtonEventCode(button, true), hotkey, setting->second.hold});
    }
    return bound;
}

std::string KeysProblem(const std::string& keys) {
    for (const char* kind : {"auto", "xtest", "uinput", "portal", "virtual-keyboard", "none"})
        if (keys == kind) return "";
    if (keys.starts_with("record:") && keys.size() > 7) return "";
    return "expected auto, xtest, uinput, portal, virtual-keyboard, none or record:FILE";
}

// A layout name and an optional variant, as xkbcommon spells them; whether xkbcommon knows them is
// checked when the keyboard is made. xkbcommon's complaint about a name quotes it whole.
std::string LayoutProblem(const std::string& layout) {
    constexpr std::size_t kMostLayoutBytes = 100;
    if (layout.size() > kMostLayoutBytes)
        return "longer than any layout name (at most " + std::to_string(kMostLayoutBytes) +
               " bytes)";
    const auto colon = layout.find(':');
    const bool named = !layout.empty() && colon != 0 && colon != layout.size() - 1 &&
                       layout.find(':', colon + 1) == std::string::npos &&
                       layout.find_first_of(" \t/") == std::string::npos;
    return named ? "" : "expected LAYOUT or LAYOUT:VARIANT, as fr or de:nodeadkeys";
}

std::string DriverProblem(const std::string& driver) {
    return driver == "linux" || driver == "sim" ? "" : "expected linux or sim";
}

std::string ListenProblem(const std::string& address) {
    if (platform::ListenAddress(address)) return "";
    return "not an IPv4 or IPv6 address, nor localhost (as 127.0.0.1 or ::1; 0.0.0.0 or :: for "
           "every address)";
}

std::string ButtonShortcutProblem(const std::string& shortcut) {
    return ReadButtonShortcut(shortcut).problem;
}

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
        read.error = platform::OneLine(platform::ConfigPlace(path, error.where.begin) + ": " +
                                       error.key + ": " + error.what);
        read.values = {};
    }
    return read;
}

SettingsRead ReadSettingsFile(const std::string& path) {
    platform::ConfigText file = platform::ReadConfigFile(path);
    // A file that is not there names nothing; one that is there must be read.
    if (file.missing) return {};
    if (!file.error.empty()) return {{}, file.error, {}};
    return ParseSettings(file.text, path);
}

std::string UserSettingsPath() { return platform::UserConfigFolder() + "/tellgate.toml"; }

bool LoadSettings(const std::string& installedPath, const std::string& userPath,
                  SettingValues commandLine, SettingsSources* sources, std::string* error) {
    sources->installedPath = installedPath;
    sources->userPath = userPath;
    sources->commandLine = std::move(commandLine);
    SettingsRead installed;
    if (!installedPath.empty()) installed = ReadSettingsFile(installedPath);
    if (!installed.error.empty()) {
        *error = installed.error;
        return false;
    }
    sources->installed = installed.values;
    sources->installedPlaces = installed.places;
    sources->beneathUser = Overlay(Settings{}, installed.values);
    SettingsRead user = ReadSettingsFile(userPath);
    if (!user.error.empty()) {
        *error = user.error;
        return false;
    }
    sources->user = user.values;
    sources->userPlaces = user.places;
    return true;
}

platform::SettingOrigin SettingsSources::Origin(const std::string& key) const {
    using Kind = platform::SettingOrigin::Kind;
    if (Names(commandLine, key)) return {Kind::kCommandLine, ""};
    auto inFile = [&key](const std::string& path, const SettingPlaces& places) {
        platform::SettingOrigin origin{Kind::kFile, path};
        if (auto found = places.find(key); found != places.end())
            std::tie(origin.line, origin.column) = found->second;
        return origin;
    };
    if (Names(user, key)) return inFile(userPath, userPlaces);
    if (Names(installed, key)) return inFile(installedPath, installedPlaces);
    return {Kind::kBuiltIn, ""};
}
