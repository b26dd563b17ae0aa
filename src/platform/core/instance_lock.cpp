#include "platform/core/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/runtime_dir.h"

namespace platform {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

InstanceLock::Outcome InstanceLock::Acquire(const std::string& name) {
    std::string dir = RuntimeDir(nullptr);
    if (dir.empty()) return Outcome::kFailed;
    std::string path = dir + "/" + name + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Outcome::kFailed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? Outcome::kAlreadyHeld : Outcome::kFailed;
    }
    fd_ = fd;
    return Outcome::kAcquired;
}

}  // namespace platform
