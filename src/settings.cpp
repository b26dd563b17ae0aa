// The settings: their checks, the files they come from, what a start runs with. A mistake in a file
// stops the start, reported as a bad device profile is (file, line, column, key): a setting
// silently ignored would be worse than none. The parsing is in settings_toml.cpp.
#include "settings.h"

#include <tuple>

#include "keys/button_shortcut.h"
#include "platform/core/config_file.h"
#include "platform/core/escape.h"
#include "platform/core/program_files.h"
#include "platform/sim/sim_buttons.h"
#include "platform/socket/listen_address.h"

namespace {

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
