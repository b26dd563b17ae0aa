// ParseSettings for tellgate itself: the parser (toml++) is the toml module, loaded the first time
// a settings file is there to read, so that a start without one maps no TOML parser.
#include "settings_module.h"

SettingsRead ParseSettings(const std::string& text, const std::string& path) {
    std::string why;
    auto* parse = TELLGATE_MODULE_ENTRY("toml", tellgate_toml_parse_settings, &why);
    if (parse == nullptr) return {{}, path + ": cannot be read: " + why, {}};
    SettingsRead read;
    parse(text, path, &read);
    return read;
}
