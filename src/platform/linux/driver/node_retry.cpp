#include "platform/linux/driver/node_retry.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/core/inotify_events.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

NodeRetry::NodeRetry(std::vector<std::chrono::milliseconds> delays)
    : delays_(std::move(delays)), inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

NodeRetry::~NodeRetry() {
    if (inotify_ >= 0) ::close(inotify_);
}

void NodeRetry::Follow(const std::string& syspath, const std::string& devnode) {
    Forget(syspath);
    // The node's folder is watched, not the node: inotify watches only what the user may read,
    // and a node followed is one the user may not open (its folder, /dev or /dev/input, is open
    // to all). A change of an entry's permissions is reported on its folder with the entry's name.
    std::size_t slash = devnode.rfind('/');
    std::string folder = slash == std::string::npos ? "." : devnode.substr(0, slash + 1);
    Followed node{devnode.substr(slash == std::string::npos ? 0 : slash + 1), -1, Clock::now(), 0};
    if (inotify_ >= 0) {
        // Every node of one folder shares its watch (inotify gives a folder one watch).
        node.watch = inotify_add_watch(inotify_, folder.c_str(), IN_ATTRIB | IN_ONLYDIR);
    }
    followed_[syspath] = node;
    ArmTimer();
}

void NodeRetry::Forget(const std::string& syspath) {
    auto at = followed_.find(syspath);
    if (at == followed_.end()) return;
    int watch = at->second.watch;
    followed_.erase(at);
    // The nodes of one folder share its watch; it goes with the last of them.
    bool shared = std::any_of(followed_.begin(), followed_.end(),
                              [&](const auto& entry) { return entry.second.watch == watch; });
    if (watch >= 0 && !shared) inotify_rm_watch(inotify_, watch);
    ArmTimer();
}

std::vector<int> NodeRetry::Fds() const {
    std::vector<int> fds;
    for (int fd : {inotify_, timer_.Fd()}) {
        if (fd >= 0) fds.push_back(fd);
    }
    return fds;
}

std::vector<std::string> NodeRetry::Due() {
    std::vector<InotifyEvent> changed = ReadInotifyEvents(inotify_);
    timer_.Take();

    std::vector<std::string> due;
    Clock::time_point now = Clock::now();
    for (auto& [syspath, node] : followed_) {
        bool timed = node.tries < delays_.size() && node.since + delays_[node.tries] <= now;
        // Tries that came due together count as one.
        while (node.tries < delays_.size() && node.since + delays_[node.tries] <= now) ++node.tries;
        const Followed& followed = node;  // clang 14 cannot capture a structured binding
        bool attrib = std::any_of(changed.begin(), changed.end(), [&](const InotifyEvent& event) {
            return event.watch == followed.watch && event.name == followed.name;
        });
        if (timed || (attrib && node.watch >= 0)) due.push_back(syspath);
    }
    ArmTimer();
    return due;
}

void NodeRetry::ArmTimer() {
    std::optional<Clock::time_point> next;
    for (const auto& [syspath, node] : followed_) {
        if (node.tries >= delays_.size()) continue;
        Clock::time_point when = node.since + delays_[node.tries];
        if (!next || when < *next) next = when;
    }
    if (next) {
        timer_.At(*next);
    } else {
        timer_.Stop();
    }
}

}  // namespace platform
