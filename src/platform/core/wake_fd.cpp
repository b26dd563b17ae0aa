#include "platform/core/wake_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

WakeFd::WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) {
        std::perror("tellgate: eventfd");
        std::abort();
    }
}

WakeFd::~WakeFd() { close(fd_); }

void WakeFd::Wake() {
    if (pending_.exchange(true)) return;
    // A full counter already wakes the loop; nothing else can fail here.
    eventfd_write(fd_, 1);
}

void WakeFd::Take() {
    eventfd_t count = 0;
    eventfd_read(fd_, &count);
    pending_ = false;
}

void LoopWake::Wake() {
    if (std::this_thread::get_id() == loop_.load()) {
        ownPending_ = true;
    } else {
        fd_.Wake();
    }
}

}  // namespace platform
