#include "platform/button_tap.h"

#include <atomic>

namespace platform {
namespace {
// The UI thread's alone: no lock.
ButtonListener& Listener() {
    static ButtonListener listener;
    return listener;
}
// Set on the UI thread with the listener; read by a device event that may be sent off it.
std::atomic<bool> g_listened{false};
}  // namespace

void ListenToButtons(ButtonListener listener) {
    g_listened = static_cast<bool>(listener);
    Listener() = std::move(listener);
}

bool ButtonsListened() { return g_listened; }

bool TellButton(std::uint16_t source, std::uint16_t code) {
    // A copy: the listener may remove itself as it runs.
    ButtonListener listener = Listener();
    return listener && listener(source, code);
}

}  // namespace platform
