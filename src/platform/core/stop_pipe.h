// Tells a thread that waits on a descriptor to stop: a pipe polled beside the descriptor.
#pragma once

namespace platform {

class StopPipe {
  public:
    StopPipe() = default;
    ~StopPipe();
    StopPipe(const StopPipe&) = delete;
    StopPipe& operator=(const StopPipe&) = delete;

    // Creates the pipe; false when the system refuses.
    bool Open();
    // Wakes every wait, now and later.
    void Stop();
    // Waits until fd can be read: true, or false once Stop was called (or the wait failed).
    bool WaitReadable(int fd) const;

  private:
    int fds_[2] = {-1, -1};
};

}  // namespace platform
