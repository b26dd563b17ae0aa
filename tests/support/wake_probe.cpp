/*
 * Looks for unread wakes in this process's eventfds, and bounds a loop that may hang. The guard's
 * thread sleeps on done_ until Done sets isDone_ or the time is up; mutex_ covers both flags.
 */
#include "support/wake_probe.h"

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <string>

int ReadableEventFds() {
    int readable = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        // The directory's own descriptor is gone by the time its link is read.
        if (std::filesystem::read_symlink(entry.path(), unreadable) != "anon_inode:[eventfd]")
            continue;
        pollfd fd{std::stoi(entry.path().filename().string()), POLLIN, 0};
        // A zero time-out only looks, and nothing is read, so the wake is still there for the
        // loop.
        if (poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0) ++readable;
    }
    return readable;
}

HangGuard::HangGuard(std::function<void()> onHang)
    : thread_([this, onHang = std::move(onHang)] {
          std::unique_lock lock(mutex_);
          if (done_.wait_for(lock, std::chrono::seconds(30), [this] { return isDone_; })) return;
          fired_ = true;
          // Released first, so that onHang may call Done or Fired without a deadlock.
          lock.unlock();
          onHang();
      }) {}

HangGuard::~HangGuard() {
    // Without this the join would wait out the bound and onHang would run.
    Done();
    thread_.join();
}

void HangGuard::Done() {
    {
        std::lock_guard lock(mutex_);
        isDone_ = true;
    }
    done_.notify_all();
}

bool HangGuard::Fired() {
    std::lock_guard lock(mutex_);
    return fired_;
}
