// A descriptor through which any thread wakes the one loop that waits on it (an eventfd): the
// loop polls Fd() for reading. Wakes that come before the loop has taken the last one cost
// nothing more.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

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

// The wake of a loop whose own thread posts too (a device's buttons, read on the loop): those
// posts cost no eventfd write, poll and read, since the loop drains the queue before it waits
// again. Other threads wake it through Fd() as through a WakeFd.
class LoopWake {
  public:
    int Fd() const { return fd_.Fd(); }
    // The thread that runs the loop from now on; a default id while none does.
    void SetLoopThread(std::thread::id loop) { loop_ = loop; }
    // Any thread: the loop's own marks a post of its own, the others make Fd() readable.
    void Wake();
    // The loop, once Fd() is readable: takes that wake (not a post of its own).
    void Take() { fd_.Take(); }
    // Loop thread only: whether a post of its own is queued, and taking it.
    bool OwnPending() const { return ownPending_; }
    bool TakeOwn() { return std::exchange(ownPending_, false); }
    // Loop thread only, before a wait that would not look for a post of its own (a loop that
    // ends, or one that sleeps after its dispatch's share): makes Fd() readable for it instead.
    void HandOver() {
        if (TakeOwn()) fd_.Wake();
    }

  private:
    WakeFd fd_;
    std::atomic<std::thread::id> loop_{};
    bool ownPending_ = false;
};

}  // namespace platform
