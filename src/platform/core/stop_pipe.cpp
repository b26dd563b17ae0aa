#include "platform/core/stop_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

StopPipe::~StopPipe() {
    for (int fd : fds_) {
        if (fd >= 0) close(fd);
    }
}

bool StopPipe::Open() { return pipe2(fds_, O_CLOEXEC) == 0; }

void StopPipe::Stop() {
    char byte = 'x';
    (void)!write(fds_[1], &byte, 1);
}

bool StopPipe::WaitReadable(int fd) const {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {fds_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The stop byte is never read, so every later wait sees it too.
        return fds[1].revents == 0;
    }
}

}  // namespace platform
