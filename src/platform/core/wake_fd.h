// A descriptor through which any thread wakes the one loop that waits on it (an eventfd): the
// loop polls Fd() for reading. Wakes that come before the loop has taken the last one cost
// nothing more.
#pragma once

#include <atomic>

namespace platform {

class WakeFd {
  public:
    // Ends the process when the system refuses the descriptor: without it no wake is ever seen.
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    int Fd() const { return fd_; }
    // Any thread: makes Fd() readable, unless a wake is pending already.
    void Wake();
    // The loop, once Fd() is readable, before it looks at what was queued: takes the wake, so that
    // whatever is queued from now on wakes it again.
    void Take();

  private:
    int fd_;
    std::atomic<bool> pending_{false};
};

}  // namespace platform
