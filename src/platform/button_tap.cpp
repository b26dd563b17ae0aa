#include "platform/button_tap.h"

namespace platform {
namespace {
// The UI thread's alone: no lock.
ButtonListener& Listener() {
    static ButtonListener listener;
    return listener;
}
}  // namespace

void ListenToButtons(ButtonListener listener) { Listener() = std::move(listener); }

bool TellButton(std::uint16_t source, std::uint16_t code) {
    // A copy: the listener may remove itself as it runs.
    ButtonListener listener = Listener();
    return listener && listener(source, code);
}

}  // namespace platform
