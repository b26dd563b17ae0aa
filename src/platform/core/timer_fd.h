// A timer that a loop watches like any other descriptor (a timerfd): readable once it fires. It
// counts on CLOCK_MONOTONIC, which is std::chrono::steady_clock's clock on Linux.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

class TimerFd {
  public:
    using Clock = std::chrono::steady_clock;

    // Fd() is -1 when the system refuses a timer; every call is then harmless and fires nothing.
    TimerFd();
    ~TimerFd();
    TimerFd(const TimerFd&) = delete;
    TimerFd& operator=(const TimerFd&) = delete;

    int Fd() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

    // Fires once, `after` from now (at once for zero or less).
    void Once(std::chrono::nanoseconds after);
    // Fires every `period`, the first time one period from now.
    void Every(std::chrono::nanoseconds period);
    // Fires once at `when` (at once if it has passed).
    void At(Clock::time_point when);
    void Stop();
    // Takes what fired: how many times it did since it was last taken, 0 when it did not.
    std::uint64_t Take();

  private:
    int fd_;
};

}  // namespace platform
