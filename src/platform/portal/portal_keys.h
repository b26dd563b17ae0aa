// Key injection through the desktop's RemoteDesktop portal (GNOME, KDE Plasma and others): the
// desktop asks the user once whether Tellgate may type, then types the evdev codes we send into
// whatever window has the focus. The answer comes later, so the injector is "not ready yet" until
// it does, and may be "refused" (the user said no, the desktop closed the session, the portal went
// away); a key pressed then is dropped with a log line, never queued.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/key_injector.h"
#include "platform/key_note.h"
#include "platform/uinput/keymap.h"

namespace platform {

class Shell;

struct PortalSetup {
    KeyPositions positions;  // the session's layout: the portal types codes, the desktop maps them
    Shell* loop = nullptr;   // whose loop reads the session bus; nullptr: read when typing
    std::string busAddress;  // empty: the user's session bus, as sd-bus finds it
    KeyNoteSink notes;       // the log
    // Where the restore token is kept (${XDG_STATE_HOME:-~/.local/state}/tellgate).
    std::string stateDir;
    // The window the desktop's question belongs to ("x11:1a00007"); empty: none.
    std::function<std::string()> parentWindow;
    // Empty once keys are typed; else why they are not, for the tooltip.
    std::function<void(const std::string& problem)> onProblem;
    // Offers the user a way to ask the desktop again (the tray menu), true where there is one; it
    // is handed an empty function when the injector goes.
    std::function<bool(std::function<void()> askAgain)> offerAskAgain;
    // How long the portal may take to answer a call, or a request that asks nobody; and how long
    // the desktop's question to the user (Start) may go unanswered. Past either, the log and the
    // tooltip say that the desktop did not answer; a Response that comes late is still taken.
    // Kept only where `loop` reads the bus.
    std::chrono::milliseconds answerBound = std::chrono::seconds(20);
    std::chrono::milliseconds questionBound = std::chrono::minutes(2);
};

// Connects to the session bus and starts asking; nullptr with *error when there is no session bus
// or no portal on it.
std::unique_ptr<KeyInjector> OpenPortalKeys(const PortalSetup& setup, std::string* error);

}  // namespace platform
