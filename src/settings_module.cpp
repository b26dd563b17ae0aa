/*
 * Forwards each call and stores its result through a pointer that must not be null.
 */
#include "settings_module.h"

void tellgate_toml_parse_settings(const std::string& text, const std::string& path,
                                  SettingsRead* read) {
    *read = ParseSettings(text, path);
}

// *saved is also true when the dialog changed nothing and no file was written.
void tellgate_toml_save_user_settings(const SettingsSources& sources, const Settings& shown,
                                      const Settings& chosen, bool* saved, std::string* error) {
    *saved = SaveUserSettings(sources, shown, chosen, error);
}
