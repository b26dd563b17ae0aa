/*
 * Holds a per-name lock through flock on a file in the folder that RuntimeDir picks. Acquire opens
 * or creates the file, checks that it is a regular file of the effective user, then tries the lock
 * without waiting. On success fd_ keeps the descriptor, and with it the lock, until the destructor
 * closes it.
 */
#include "platform/core/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/runtime_dir.h"

namespace platform {

InstanceLock::~InstanceLock() {
    // Closing drops the lock but leaves the file, so a leftover file alone does not count as held.
    if (fd_ >= 0) close(fd_);
}

InstanceLock::Outcome InstanceLock::Acquire(const std::string& name, std::string* error,
                                            std::string* note) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return Outcome::kFailed;
    };
    std::string why;
    std::string dir = RuntimeDir(&why, note);
    if (dir.empty()) return fail(why);
    std::string path = dir + "/" + name + ".lock";
    // No link is followed and a FIFO cannot hold the open: only a plain file is taken for the lock.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return fail("cannot open " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return fail(path + " is not a file of this user");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may overwrite errno.
        int code = errno;
        close(fd);
        if (code == EWOULDBLOCK) return Outcome::kAlreadyHeld;
        return fail("cannot lock " + path + ": " + std::strerror(code));
    }
    fd_ = fd;
    return Outcome::kAcquired;
}

}  // namespace platform
