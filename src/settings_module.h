// The toml module's entry points (toml++): a settings file's text parsed, and the user's file
// rewritten by the window's Settings dialog. A start loads it only where a settings file is there
// to read, the window also once its Settings dialog saves. Reached with
// TELLGATE_MODULE_ENTRY("toml", ...).
#pragma once

#include <string>

#include "platform/modules/module_loader.h"
#include "settings.h"

// ParseSettings, into *read.
TELLGATE_MODULE_EXPORT void tellgate_toml_parse_settings(const std::string& text,
                                                         const std::string& path,
                                                         SettingsRead* read);
// SaveUserSettings, its result in *saved.
TELLGATE_MODULE_EXPORT void tellgate_toml_save_user_settings(const SettingsSources& sources,
                                                             const Settings& shown,
                                                             const Settings& chosen, bool* saved,
                                                             std::string* error);
