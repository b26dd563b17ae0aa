// The events that wait on an inotify descriptor, read whole: the node retry's access changes and
// the profile folders' changes read them the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct InotifyEvent {
    int watch;
    std::uint32_t mask;
    std::string name;  // the entry's name, for a watched folder; empty else
};

// Every event waiting on `fd` (non-blocking), but IN_IGNORED: that says a watch was removed (by
// its owner, or with its file), which is no change of what it watched. None when fd < 0.
std::vector<InotifyEvent> ReadInotifyEvents(int fd);

}  // namespace platform
