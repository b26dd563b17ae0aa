// Settings that last from one start to the next: ${XDG_CONFIG_HOME:-~/.config}/tellgate/tellgate.toml,
// its keys named as the long options. Read once at start, beneath the command line, and handed to
// the parts that need them; the window's Settings dialog writes the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keys/button_bindings.h"
#include "link/protocol.h"
#include "platform/setting_origin.h"

// A button's binding for use while no client is connected, as the [buttons] table writes it.
struct ButtonSetting {
    std::string shortcut;  // as "left+ctrl"; empty: the button is bound to nothing
    bool hold = false;     // held while the button is, rather than typed when it goes down

    bool operator==(const ButtonSetting&) const = default;
};
// By button name ("play", "frwd", the names of `tellgate sim press`).
using ButtonSettings = std::map<std::string, ButtonSetting>;

struct Settings {
    std::string keys = "auto";
    std::string layout;  // LAYOUT[:VARIANT]; empty: the session's
    std::string driver = "sim";
    std::string listen = kDefaultListenAddress;
    std::uint16_t port = CLIENT_PORT;
    ButtonSettings buttons;  // only the bound ones

    bool operator==(const Settings&) const = default;
};

// What one source (a file, the command line) says: only the settings it names.
struct SettingValues {
    std::optional<std::string> keys;
    std::optional<std::string> layout;
    std::optional<std::string> driver;
    std::optional<std::string> listen;
    std::optional<std::uint16_t> port;
    // Each button it names; an empty shortcut unbinds what a file beneath bound.
    ButtonSettings buttons;

    bool operator==(const SettingValues&) const = default;
};

// `settings` with each value that `values` names put in.
Settings Overlay(Settings settings, const SettingValues& values);
// The bound buttons of `settings` for the window, in the device's order of buttons.
std::vector<ButtonBinding> BoundButtons(const Settings& settings);

// The checks of a setting's value, shared by the command line and the file: empty when the value
// is good, else what is wrong with it.
std::string KeysProblem(const std::string& keys);
std::string LayoutProblem(const std::string& layout);
std::string DriverProblem(const std::string& driver);
std::string ListenProblem(const std::string& address);
// A shortcut of the [buttons] table ("left+ctrl"); an empty one is good (it unbinds).
std::string ButtonShortcutProblem(const std::string& shortcut);

// Where each setting a file names is: its key's line and column.
using SettingPlaces = std::map<std::string, std::pair<std::size_t, std::size_t>>;

struct SettingsRead {
    SettingValues values;
    std::string error;  // "PATH:LINE:COL: KEY: what", or "PATH: ..." for a file that cannot be read
    SettingPlaces places;
};
// Reads one settings file; one that does not exist names nothing and is no error. Only a regular
// file of a bounded size is read, never waited on (ReadConfigFile).
SettingsRead ReadSettingsFile(const std::string& path);
SettingsRead ParseSettings(const std::string& text, const std::string& path);

// ${XDG_CONFIG_HOME:-~/.config}/tellgate/tellgate.toml (a relative XDG_CONFIG_HOME is ignored).
std::string UserSettingsPath();

// Every source of a start's settings, kept so that the window can show where each value comes
// from and write the user's file.
struct SettingsSources {
    // What Tellgate takes where the user's file says nothing: the built-in values under those of
    // the installed program's own file (installedPath; none when run from its build tree).
    Settings beneathUser;
    std::string installedPath;
    SettingValues installed;  // what the installed file names
    SettingPlaces installedPlaces;
    SettingValues user;
    SettingPlaces userPlaces;
    std::string userPath;
    SettingValues commandLine;

    // Where this start's value of `key` (as the file names it: "keys") came from, for the lines
    // that name it.
    platform::SettingOrigin Origin(const std::string& key) const;

    // What this start runs with: the user's file over what is beneath it, the command line over
    // both.
    Settings Effective() const { return Overlay(Overlay(beneathUser, user), commandLine); }
    // What a start without options would run with.
    Settings Saved() const { return Overlay(beneathUser, user); }
};

// Reads the installed file and the user's; false with the first mistake in *error.
bool LoadSettings(const std::string& installedPath, const std::string& userPath,
                  SettingValues commandLine, SettingsSources* sources, std::string* error);

// The user's file rewritten with what the Settings dialog changed: each setting whose value in
// `chosen` differs from the one the dialog showed (`shown`) is written over the file as it is now,
// touching only its value, so that the user's comments, order, spacing, line ends and byte order
// mark stay and a hand edit made meanwhile is kept. A setting chosen as what is beneath the user's
// file loses its line. The text is checked to read back as meant, then put in place whole (a
// temporary file renamed over it, its mode kept). False, with the reason in *error, when the file
// as it is now has a mistake or cannot be written; it is then left as it was.
bool SaveUserSettings(const SettingsSources& sources, const Settings& shown, const Settings& chosen,
                      std::string* error);
// The text of a settings file with `button` of its [buttons] table set to `tomlValue` (the table
// made where there is none), or its line removed when there is none; nothing when the text does
// not parse or writes the table or the button where one line cannot change it.
std::optional<std::string> EditButtonText(const std::string& text, const std::string& button,
                                          const std::optional<std::string>& tomlValue);
// A binding as the [buttons] table writes it: "\"q\"", or "{ shortcut = \"left\", hold = true }".
std::string ButtonToml(const ButtonSetting& setting);
// The text of a settings file with `key` set to `tomlValue` (TOML text, as "\"fr\"" or "17500"),
// or its line removed when there is none; nothing when the text does not parse.
std::optional<std::string> EditSettingsText(const std::string& text, const std::string& key,
                                            const std::optional<std::string>& tomlValue);
