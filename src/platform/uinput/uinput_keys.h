// Key injection through a virtual keyboard on /dev/uinput: works in any session (Wayland, console,
// X), given write access to the device.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/key_injector.h"
#include "platform/key_note.h"
#include "platform/uinput/keymap.h"

namespace platform {

class UinputSystem;

class UinputKeys : public KeyInjector {
  public:
    // Creates the virtual keyboard on `path`, typing each virtual-key code at its place in
    // `positions`; nullptr with *error set when that fails.
    static std::unique_ptr<UinputKeys> Create(UinputSystem& system, const std::string& path,
                                              const KeyPositions& positions,
                                              KeyNoteSink onUntypable, std::string* error);
    // The same, with the positions asked for only once the device has opened, so that a run that
    // may not write to it compiles no keymap.
    static std::unique_ptr<UinputKeys> Create(UinputSystem& system, const std::string& path,
                                              const std::function<KeyPositions()>& positions,
                                              KeyNoteSink onUntypable, std::string* error);
    // Removes the virtual keyboard.
    ~UinputKeys() override;

    // Writes the key's EV_KEY event and an EV_SYN; false for a code with no key or a failed write.
    bool Inject(std::uint16_t virtualKey, bool press) override;

  private:
    UinputKeys(UinputSystem& system, int fd, const KeyPositions& positions,
               KeyNoteSink onUntypable);

    UinputSystem& system_;
    int fd_;
    KeyPositions positions_;
    UntypableKeys untypable_;
};

}  // namespace platform
