// A lock that is taken in the order it was asked for. The client's state is locked by a thread
// that may send line after line (a burst of device events); with a plain mutex that thread can
// take the lock again before a waiting server thread wakes, and so keep it from its client.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class FairMutex {
  public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }
    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};
