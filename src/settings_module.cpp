#include "settings_module.h"

void tellgate_toml_parse_settings(const std::string& text, const std::string& path,
                                  SettingsRead* read) {
    *read = ParseSettings(text, path);
}
