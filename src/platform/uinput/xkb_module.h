// The xkb module's entry point (xkbcommon): the key positions of a keyboard layout, which the
// uinput keyboard types by. Reached with TELLGATE_MODULE_ENTRY("xkb", ...).
#pragma once

#include <string>

#include "platform/modules/module_loader.h"
#include "platform/uinput/keymap.h"

// KeyPositions::ForLayout: true with *positions set, or false with *error set.
TELLGATE_MODULE_EXPORT bool tellgate_xkb_key_positions(const platform::LayoutName& name,
                                                       platform::KeyPositions* positions,
                                                       std::string* error);
