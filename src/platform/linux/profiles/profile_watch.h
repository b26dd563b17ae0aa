// Tells when the profile folders have changed (a profile written by `tellgate learn`, an editor
// or a package), so that the driver reads them again without a restart. A folder that does not
// exist yet (the user's, before the first learned profile) is awaited at its nearest parent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/timer_fd.h"

namespace platform {

struct InotifyEvent;

class ProfileWatch {
  public:
    explicit ProfileWatch(std::vector<std::string> folders);
    ~ProfileWatch();
    ProfileWatch(const ProfileWatch&) = delete;
    ProfileWatch& operator=(const ProfileWatch&) = delete;

    // The descriptors that become readable when something may have changed: inotify's, then
    // the timer's that lets a burst of changes settle.
    std::vector<int> Fds() const;
    // Reads what waits on them; true once changes have come and then a short quiet.
    bool Settled();

  private:
    struct Watched {
        std::string path;
        bool complete;  // the profile folder itself, not a parent awaiting it
    };
    void Arm();
    // Whether the event may change what the folders hold.
    bool Changes(const InotifyEvent& event) const;

    std::vector<std::string> folders_;
    int inotify_;
    TimerFd timer_;
    std::map<int, Watched> watched_;  // by inotify watch
};

}  // namespace platform
