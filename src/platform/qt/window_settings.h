// What the window's Settings dialog works with: the settings of this start and where each came
// from, and how to start again with the saved ones. Free of Qt, so that the one place that picks
// the backends can hand it over.
#pragma once

#include <functional>
#include <string>

#include "settings.h"

namespace platform {

struct WindowSettings {
    const SettingsSources* sources = nullptr;  // none: no File > Settings... (outlives the shell)
    // Ends this copy the ordinary way and starts it again; the window has been told to close.
    std::function<void()> restart;
    // The buttons bound for use while no client is connected, as the log names them ("play types
    // q, frwd holds left+ctrl"); empty for none.
    std::string buttons = {};
};

}  // namespace platform
