// The wayland module's entry point (wayland-client, xkbcommon): typing through the compositor's
// virtual keyboard. Reached with TELLGATE_MODULE_ENTRY("wayland", ...).
#pragma once

#include <string>

#include "platform/key_injector.h"
#include "platform/modules/module_loader.h"
#include "platform/wayland/virtual_keyboard.h"

// OpenVirtualKeyboard: the injector (owned by the caller), or null with *error set.
TELLGATE_MODULE_EXPORT platform::KeyInjector* tellgate_wayland_open_virtual_keyboard(
    const platform::VirtualKeyboardSetup& setup, std::string* error);
