// Whether a loop was woken, and a bound on a loop that waits for a wake that never comes.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// How many of this process's eventfds can be read now: a wake from outside a loop writes one,
// which stays readable until the loop takes it.
int ReadableEventFds();

// Runs `onHang` on a thread of its own unless Done() comes within a bound that only a hang reaches
// (30 s), so that a loop left waiting is woken from outside and the test can say so.
class HangGuard {
  public:
    explicit HangGuard(std::function<void()> onHang);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    void Done();
    bool Fired();

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool isDone_ = false;
    bool fired_ = false;
    std::thread thread_;  // last: it uses the others
};
