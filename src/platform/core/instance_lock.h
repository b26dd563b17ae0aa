// The single-instance guard: an exclusive lock on a file named after the guard, held for the life
// of the process, in the runtime folder.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
  public:
    enum class Outcome { kAcquired, kAlreadyHeld, kFailed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock "<name>.lock"; kAlreadyHeld when another process holds it, kFailed with the
    // reason in *error when it cannot be known. *note tells when the runtime folder was not
    // $XDG_RUNTIME_DIR, and why (see RuntimeDir).
    Outcome Acquire(const std::string& name, std::string* error = nullptr,
                    std::string* note = nullptr);

  private:
    int fd_ = -1;
};

}  // namespace platform
