// When a node that could not be opened is worth another try: whenever its permissions change
// (logind grants the user at the seat access by an ACL, which no udev event announces), and a few
// times in its first seconds (udev applies its access rule up to about a second after the node
// appears). The driver watches both descriptors on its loop and tries the nodes that are due.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/core/timer_fd.h"

namespace platform {

class NodeRetry {
  public:
    // `delays`: when to try again, counted from the failure that starts following a node.
    explicit NodeRetry(std::vector<std::chrono::milliseconds> delays);
    ~NodeRetry();
    NodeRetry(const NodeRetry&) = delete;
    NodeRetry& operator=(const NodeRetry&) = delete;

    // Follows a node (by syspath) that could not be opened: its schedule starts now.
    void Follow(const std::string& syspath, const std::string& devnode);
    // Stops following it (opened, or gone). Nothing happens for a node not followed.
    void Forget(const std::string& syspath);
    // The descriptors that become readable when a node may be due: inotify's, then the timer's.
    std::vector<int> Fds() const;
    // The nodes due for a try now: their permissions changed, or their next try's time came.
    std::vector<std::string> Due();

  private:
    struct Followed {
        std::string name;  // the node's name in its folder
        int watch = -1;    // inotify's watch descriptor of that folder, -1 without
        std::chrono::steady_clock::time_point since;
        std::size_t tries = 0;  // timed tries made so far
    };
    void ArmTimer();

    std::vector<std::chrono::milliseconds> delays_;
    int inotify_;
    TimerFd timer_;
    std::map<std::string, Followed> followed_;  // by syspath
};

}  // namespace platform
