// Where a start's value of a setting came from, so that the lines naming it (the log's notes, the
// errors that stop a start) point to where the user set it: the command line, a settings file, or
// neither.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct SettingOrigin {
    enum class Kind { kCommandLine, kFile, kBuiltIn };
    Kind kind = Kind::kCommandLine;
    std::string file;                  // with kFile: the settings file that set it
    std::size_t line = 0, column = 0;  // with kFile: where in it (0: not known)
};

// The setting as the user set it: "--keys xtest", "keys = \"xtest\" in PATH", "auto by default".
std::string NameSetting(const std::string& key, const std::string& value,
                        const SettingOrigin& origin);
// The same, for an error about it: "PATH:LINE:COL: keys = \"xtest\"" where the file's line is
// known.
std::string NameSettingAt(const std::string& key, const std::string& value,
                          const SettingOrigin& origin);
// Where it was set: "--layout", PATH, or "default".
std::string SettingPlace(const std::string& key, const SettingOrigin& origin);

// A TOML basic string, as a person writes one: "fr", "a \"b\"".
std::string TomlString(const std::string& text);

}  // namespace platform
