#include "platform/wayland/wayland_module.h"

platform::KeyInjector* tellgate_wayland_open_virtual_keyboard(
    const platform::VirtualKeyboardSetup& setup, std::string* error) {
    return platform::OpenVirtualKeyboard(setup, error).release();
}
