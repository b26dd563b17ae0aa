#include "platform/core/inotify_events.h"
#include "platform/linux/driver/node_retry.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// steady_clock is CLOCK_MONOTONIC on Linux, which the timer counts in too.
itimerspec At(Clock::time_point when) {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(since.count() / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(since.count() % 1000000000);
    // An all-zero time would disarm the timer instead of firing it.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    return spec;
}

}  // namespace

NodeRetry::NodeRetry(std::vector<std::chrono::milliseconds> delays)
    : delays_(std::move(delays)),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

NodeRetry::~NodeRetry() {
    if (inotify_ >= 0) ::close(inotify_);
    if (timer_ >= 0) ::close(timer_);
}

void NodeRetry::Follow(const std::string& syspath, const std::string& devnode) {
    Forget(syspath);
    Followed node{devnode, -1, Clock::now(), 0};
    if (inotify_ >= 0) node.watch = inotify_add_watch(inotify_, devnode.c_str(), IN_ATTRIB);
    followed_[syspath] = node;
    ArmTimer();
}

void NodeRetry::Forget(const std::string& syspath) {
    auto at = followed_.find(syspath);
    if (at == followed_.end()) return;
    int watch = at->second.watch;
    followed_.erase(at);
    // Two names of one node share its watch; it goes with the last of them.
    bool shared = std::any_of(followed_.begin(), followed_.end(),
                              [&](const auto& entry) { return entry.second.watch == watch; });
    if (watch >= 0 && !shared) inotify_rm_watch(inotify_, watch);
    ArmTimer();
}

std::vector<int> NodeRetry::Fds() const {
    std::vector<int> fds;
    for (int fd : {inotify_, timer_}) {
        if (fd >= 0) fds.push_back(fd);
    }
    return fds;
}

std::vector<std::string> NodeRetry::Due() {
    std::vector<int> changed;
    for (const InotifyEvent& event : ReadInotifyEvents(inotify_)) changed.push_back(event.watch);
    std::uint64_t expirations;
    if (timer_ >= 0) (void)!::read(timer_, &expirations, sizeof expirations);

    std::vector<std::string> due;
    Clock::time_point now = Clock::now();
    for (auto& [syspath, node] : followed_) {
        bool timed = node.tries < delays_.size() && node.since + delays_[node.tries] <= now;
        // Tries that came due together count as one.
        while (node.tries < delays_.size() && node.since + delays_[node.tries] <= now) ++node.tries;
        bool attrib = std::find(changed.begin(), changed.end(), node.watch) != changed.end();
        if (timed || (attrib && node.watch >= 0)) due.push_back(syspath);
    }
    ArmTimer();
    return due;
}

void NodeRetry::ArmTimer() {
    if (timer_ < 0) return;
    std::optional<Clock::time_point> next;
    for (const auto& [syspath, node] : followed_) {
        if (node.tries >= delays_.size()) continue;
        Clock::time_point when = node.since + delays_[node.tries];
        if (!next || when < *next) next = when;
    }
    itimerspec spec = next ? At(*next) : itimerspec{};
    timerfd_settime(timer_, next ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
}

}  // namespace platform
