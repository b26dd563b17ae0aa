// Key injection through a virtual keyboard on /dev/uinput: works in any session (Wayland, console,
// X), given write access to the device.
#pragma once

#include <memory>
#include <string>

#include "platform/key_injector.h"
#include "platform/key_note.h"

namespace platform {

class UinputSystem;

class UinputKeys : public KeyInjector {
  public:
    // Creates the virtual keyboard on `path`; nullptr with *error set when that fails.
    static std::unique_ptr<UinputKeys> Create(UinputSystem& system, const std::string& path,
                                              KeyNoteSink onUntypable, std::string* error);
    // Removes the virtual keyboard.
    ~UinputKeys() override;

    // Writes the key's EV_KEY event and an EV_SYN; false for a code with no key or a failed write.
    bool Inject(std::uint16_t virtualKey, bool press) override;

  private:
    UinputKeys(UinputSystem& system, int fd, KeyNoteSink onUntypable);

    UinputSystem& system_;
    int fd_;
    UntypableKeys untypable_;
};

}  // namespace platform
