// Key injection through the compositor's virtual keyboard (zwp_virtual_keyboard_manager_v1, which
// wlroots compositors offer): native Wayland windows get the keys, no dialog and no device access
// needed. The keymap is our own, uploaded, so the codes we send mean what we mean on any layout.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/key_injector.h"
#include "platform/key_note.h"
#include "platform/uinput/keymap.h"

namespace platform {

class Shell;

struct VirtualKeyboardSetup {
    std::string display;  // $WAYLAND_DISPLAY: a name in $XDG_RUNTIME_DIR or an absolute path
    LayoutName layout;    // the keymap uploaded, and the positions the keys are typed at
    KeyPositions positions;
    Shell* loop = nullptr;  // whose loop reads the compositor's events; nullptr: read when typing
    KeyNoteSink notes;      // untypable keys, and the compositor going away
    // Told why shortcuts are no longer typed, for the tooltip, once the compositor has gone.
    std::function<void(const std::string& problem)> onProblem;
};

// Connects, creates the keyboard and uploads the keymap; nullptr with *error when the compositor
// cannot be reached or offers no virtual keyboard.
std::unique_ptr<KeyInjector> OpenVirtualKeyboard(const VirtualKeyboardSetup& setup,
                                                 std::string* error);

}  // namespace platform
