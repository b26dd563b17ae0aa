/*
 * Wraps a timerfd: each arming call replaces the earlier setting, and Take reads the count that
 * makes the descriptor readable.
 */
#include "platform/core/timer_fd.h"

#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

// An all-zero time would disarm the timer instead of firing it: one nanosecond at the least.
timespec Spec(std::chrono::nanoseconds time) {
    long long ns = time.count() > 0 ? time.count() : 1;
    // Whole seconds and the rest: 1500000000 ns gives 1 s and 500000000 ns.
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

TimerFd::TimerFd() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

TimerFd::~TimerFd() {
    if (fd_ >= 0) ::close(fd_);
}

void TimerFd::Once(std::chrono::nanoseconds after) {
    itimerspec spec{{0, 0}, Spec(after)};
    if (fd_ >= 0) timerfd_settime(fd_, 0, &spec, nullptr);
}

void TimerFd::Every(std::chrono::nanoseconds period) {
    itimerspec spec{Spec(period), Spec(period)};
    if (fd_ >= 0) timerfd_settime(fd_, 0, &spec, nullptr);
}

void TimerFd::At(Clock::time_point when) {
    // An absolute time, so a delay before this call does not push the expiry back.
    itimerspec spec{{0, 0}, Spec(when.time_since_epoch())};
    if (fd_ >= 0) timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void TimerFd::Stop() {
    // A zero it_value disarms the timer, the very case Spec avoids.
    itimerspec spec{};
    if (fd_ >= 0) timerfd_settime(fd_, 0, &spec, nullptr);
}

std::uint64_t TimerFd::Take() {
    std::uint64_t expirations = 0;
    // The descriptor is non-blocking: with nothing fired the read fails at once, which gives 0.
    if (fd_ < 0 || ::read(fd_, &expirations, sizeof expirations) != sizeof expirations) return 0;
    return expirations;
}

}  // namespace platform
