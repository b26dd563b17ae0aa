/*
 * Drains the descriptor one buffer at a time and walks the variable-length records in each, until
 * a read yields nothing or fails.
 */
#include "platform/core/inotify_events.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace platform {

std::vector<InotifyEvent> ReadInotifyEvents(int fd) {
    std::vector<InotifyEvent> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; fd >= 0 && (length = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length;) {
            inotify_event event;
            std::memcpy(&event, at, sizeof event);
            const char* name = at + sizeof(inotify_event);
            // The kernel pads the name with NULs, so a len of 16 may hold just "a.txt"; strnlen
            // cuts it to 5.
            if ((event.mask & IN_IGNORED) == 0)
                events.push_back(
                    {event.wd, event.mask, std::string(name, strnlen(name, event.len))});
            at += sizeof(inotify_event) + event.len;
        }
    }
    return events;
}

}  // namespace platform
