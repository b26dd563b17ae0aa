// The device's buttons as they come, for a window that learns which one the user presses (the
// Settings dialog's bindings). On the UI thread only, where device events are handled.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Gets each device event (source, code) first; true when it took it, so that what the event
// would have typed is not typed while the user is showing a button.
using ButtonListener = std::function<bool(std::uint16_t source, std::uint16_t code)>;

// Sets the one listener; an empty one removes it.
void ListenToButtons(ButtonListener listener);
// Whether a listener is set; any thread.
bool ButtonsListened();
// Hands a device event to the listener; true when it took it, false without one.
bool TellButton(std::uint16_t source, std::uint16_t code);

}  // namespace platform
