// The x11 module's entry points (libX11, libXtst): typing through XTest, the display probe, and the
// layout the X server's keymap was made from. Reached with TELLGATE_MODULE_ENTRY("x11", ...).
#pragma once

#include <string>

#include "platform/key_injector.h"
#include "platform/key_note.h"
#include "platform/modules/module_loader.h"
#include "platform/uinput/keymap.h"

// XTestKeys::Open on the display `display`: the injector (owned by the caller), or null with
// *error set; *name is the display as Xlib spells it, as ":0".
TELLGATE_MODULE_EXPORT platform::KeyInjector* tellgate_x11_open_xtest(
    const std::string& display, platform::KeyNoteSink onUntypable, std::string* name,
    std::string* error);

// A connection to the X display `display`, left open, or null when the display does not accept
// one. Closed by tellgate_x11_disconnect, or by the end of the process.
TELLGATE_MODULE_EXPORT void* tellgate_x11_connect(const std::string& display);
TELLGATE_MODULE_EXPORT void tellgate_x11_disconnect(void* connection);

// The layouts and variants the X server's keymap was made from, as the root window's
// _XKB_RULES_NAMES lists them ("us,de"); false when the server cannot be reached or says none.
TELLGATE_MODULE_EXPORT bool tellgate_x11_layout(const std::string& display,
                                                platform::LayoutName* name);
