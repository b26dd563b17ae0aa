// The toml module's entry point (toml++): a settings file's text parsed. A start loads it only
// where a settings file is there to read. Reached with TELLGATE_MODULE_ENTRY("toml", ...).
#pragma once

#include <string>

#include "platform/modules/module_loader.h"
#include "settings.h"

// ParseSettings, into *read.
TELLGATE_MODULE_EXPORT void tellgate_toml_parse_settings(const std::string& text,
                                                         const std::string& path,
                                                         SettingsRead* read);
