// SaveUserSettings for the window program: the writer (toml++) is the toml module, loaded the
// first time the Settings dialog saves, so that a window started without a settings file maps no
// TOML parser.
#include "settings_module.h"

bool SaveUserSettings(const SettingsSources& sources, const Settings& shown, const Settings& chosen,
                      std::string* error) {
    std::string why;
    auto* save = TELLGATE_MODULE_ENTRY("toml", tellgate_toml_save_user_settings, &why);
    if (save == nullptr) {
        *error = "the settings cannot be written: " + why;
        return false;
    }
    bool saved = false;
    save(sources, shown, chosen, &saved, error);
    return saved;
}
