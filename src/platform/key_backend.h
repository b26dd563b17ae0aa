// Picks the key injector named on the command line (--keys).
#pragma once

#include <memory>
#include <string>

#include "platform/key_injector.h"

namespace platform {

struct KeyBackend {
    std::unique_ptr<KeyInjector> injector;  // none when the choice cannot be had
    std::string note;                       // one log line: which backend, and why
    std::string error;                      // why there is none
};

// choice: auto, xtest, uinput, none or record:FILE. displayReachable: an X display is there.
KeyBackend CreateKeyInjector(const std::string& choice, bool displayReachable);

}  // namespace platform
