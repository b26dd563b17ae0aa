// The test backend: every key event becomes one line of a file, "0x41 down" or "0x41 up", written
// at once, so that a test can read the file while the program runs.
#pragma once

#include <memory>
#include <string>

#include "platform/key_injector.h"

namespace platform {

class RecordKeys : public KeyInjector {
  public:
    // Creates (or empties) the file; nullptr with *error set when it cannot be written.
    static std::unique_ptr<RecordKeys> Open(const std::string& path, std::string* error);
    ~RecordKeys() override;

    // Appends the event's line; false when the write failed.
    bool Inject(std::uint16_t virtualKey, bool press) override;

  private:
    explicit RecordKeys(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform
