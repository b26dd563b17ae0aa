/*
 * Adapts KeyPositions::ForLayout to the module's plain entry point; on failure *positions is left
 * untouched.
 */
#include "platform/uinput/xkb_module.h"

bool tellgate_xkb_key_positions(const platform::LayoutName& name, platform::KeyPositions* positions,
                                std::string* error) {
    auto compiled = platform::KeyPositions::ForLayout(name, error);
    if (!compiled) return false;
    *positions = *compiled;
    return true;
}
