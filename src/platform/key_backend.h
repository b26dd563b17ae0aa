// The one place that turns the keys choice (--keys, or the settings file) into a key injector.
#pragma once

#include <memory>
#include <string>

#include "platform/key_injector.h"
#include "platform/key_note.h"
#include "platform/setting_origin.h"
#include "platform/uinput/session_layout.h"

namespace platform {

class Shell;
class UinputSystem;

// What the machine offers for typing keys; ThisMachine() reads it from the environment, and the
// caller adds the layout setting (and where it was set) to `layout`.
struct KeyMachine {
    std::string display;  // the X display to reach, as in $DISPLAY; empty: none
    std::string wayland;  // $WAYLAND_DISPLAY; empty: not a Wayland session
    std::string uinputPath = "/dev/uinput";
    UinputSystem* uinput = nullptr;  // nullptr: the real system calls
    LayoutSources layout;            // where the uinput keyboard learns the user's layout
    // Whose loop reads the compositor's and the session bus's events, asks the desktop again and
    // names the window the desktop's question belongs to; nullptr: those are read when typing.
    Shell* loop = nullptr;
    std::string portalStateDir;  // where the portal's restore token is kept
    // The session bus's address; empty: sd-bus's own choice ($DBUS_SESSION_BUS_ADDRESS, else
    // $XDG_RUNTIME_DIR/bus).
    std::string sessionBus;
};

KeyMachine ThisMachine();

struct KeyBackend {
    std::unique_ptr<KeyInjector> injector;  // null when `error` is set
    std::string note;                       // the log line naming the backend and why it was picked
    std::string error;  // why the choice cannot be honoured, naming the setting, for standard error
};

// Makes the injector for `choice` (auto, xtest, uinput, portal, virtual-keyboard, none or
// record:FILE); a layout setting
// that xkbcommon cannot compile is an error whatever the choice. Call it on the UI thread: the
// XTest backend keeps the display connection it opens here. `onUntypable` receives one log line for
// each virtual-key code that the backend cannot type, the first time it fails. The note and the
// error name the choice as `origin` says it was made.
KeyBackend CreateKeyInjector(const std::string& choice, KeyNoteSink onUntypable,
                             const KeyMachine& machine = ThisMachine(),
                             const SettingOrigin& origin = {});

}  // namespace platform
