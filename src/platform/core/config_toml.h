// The small TOML files a user keeps, parsed with toml++ so that every mistake, the parser's own
// included, is told as "PATH:LINE:COL: what". Apart from config_file.h, which reads them, since
// only the code that parses them (the settings module, the device driver, the window) links toml++.
#pragma once

#include <toml++/toml.h>

#include <string>
#include <string_view>

#include "platform/core/config_file.h"

namespace platform {

struct ConfigToml {
    toml::table table;
    std::string error;  // "PATH:LINE:COL: what" or "PATH:LINE:COL: KEY: what"
};
// The text parsed, once its nesting is known to be within kMostConfigDepth; a string or key that
// holds a NUL is refused, as every user of the values would cut it short there.
ConfigToml ParseConfigToml(std::string_view text, const std::string& path);

// "PATH:LINE:COL".
std::string ConfigPlace(const std::string& path, const toml::source_position& at);

}  // namespace platform
