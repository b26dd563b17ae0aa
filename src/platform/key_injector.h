// One synthetic key event at a time, named by its Windows virtual-key code (SendInput's job).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class KeyInjector {
  public:
    virtual ~KeyInjector() = default;
    // Types one key going down (press) or up into the focused window; false when it was refused.
    virtual bool Inject(std::uint16_t virtualKey, bool press) = 0;
};

}  // namespace platform
