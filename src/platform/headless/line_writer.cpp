#include "platform/headless/line_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr unsigned kMemoryDevices = 1;  // the major number of /dev/null and its kin
constexpr int kOwnFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whether `own` reaches the terminal or pipe that `given` describes.
bool SameStream(int own, const struct stat& given) {
    struct stat opened {};
    if (fstat(own, &opened) != 0) return false;
    if (opened.st_dev == given.st_dev && opened.st_ino == given.st_ino) return true;
    // /dev/tty stands for the controlling terminal, which TIOCGDEV names.
    unsigned int device = 0;
    return S_ISCHR(given.st_mode) && ioctl(own, TIOCGDEV, &device) == 0 &&
           static_cast<dev_t>(device) == given.st_rdev;
}

// A non-blocking description of Tellgate's own of the stream at `fd`, opened anew through /proc
// (or, for the controlling terminal, through /dev/tty, which another user's terminal after `su`
// still opens); -1 with errno where neither opens it.
int OpenOwnDescription(int fd, const struct stat& given) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = open(path.c_str(), kOwnFlags);
    const int error = errno;
    if (own < 0 && S_ISCHR(given.st_mode) && isatty(fd)) own = open("/dev/tty", kOwnFlags);
    if (own >= 0 && SameStream(own, given)) return own;
    if (own >= 0) close(own);
    errno = error;
    return -1;
}

}  // namespace

LineWriter::LineWriter(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {
    ChooseRoute();
}

LineWriter::~LineWriter() {
    Flush();
    if (ownFd_ >= 0) close(ownFd_);
}

void LineWriter::ChooseRoute() {
    fd_ = fileno(file_);
    if (fd_ < 0) {
        route_ = Route::kStdio;
        return;
    }
    struct stat given {};
    if (fstat(fd_, &given) != 0) {
        closed_ = true;  // no stream at all
        return;
    }
    if (S_ISREG(given.st_mode) || S_ISBLK(given.st_mode) ||
        (S_ISCHR(given.st_mode) && major(given.st_rdev) == kMemoryDevices)) {
        route_ = Route::kAsItIs;
        return;
    }
    if (S_ISSOCK(given.st_mode)) {
        route_ = Route::kSocket;
        return;
    }
    ownFd_ = OpenOwnDescription(fd_, given);
    const int error = errno;
    if (ownFd_ >= 0) {
        fd_ = ownFd_;
        route_ = Route::kOwnDescription;
    } else if (S_ISFIFO(given.st_mode)) {
        // ENXIO: a pipe whose reader has gone already.
        route_ = Route::kPipe;
        closed_ = error == ENXIO;
    } else {
        closed_ = true;
        unwritable_ = name_ + " cannot be written to without the risk of waiting on it (Tellgate " +
                      "cannot open it anew: " + std::strerror(error) +
                      "), so nothing is printed there";
    }
}

void LineWriter::Write(std::string_view line) {
    if (closed_) return;
    if (route_ == Route::kStdio) {
        std::fprintf(file_, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(file_);
        return;
    }
    std::string note;
    if (dropped_ > 0)
        note = "----- " + std::to_string(dropped_) + " lines dropped: " + name_ + " was full\n";
    const std::size_t bytes = note.size() + line.size() + 1;
    if (!Fits(bytes)) Flush();
    if (!Fits(bytes)) {
        ++dropped_;
        return;
    }
    pending_ += note;
    dropped_ = 0;
    pending_ += line;
    pending_ += '\n';
}

bool LineWriter::Ready() {
    // A file takes everything at once; the others are asked first, which also finds a reader that
    // has gone before a write to it could raise SIGPIPE.
    if (route_ == Route::kAsItIs) return true;
    for (;;) {
        pollfd ready{fd_, POLLOUT, 0};
        int polled = poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            closed_ = true;
            return false;
        }
        return polled > 0;
    }
}

long LineWriter::Put(std::size_t done) {
    const char* data = pending_.data() + done;
    std::size_t size = pending_.size() - done;
    switch (route_) {
        case Route::kSocket:
            return send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        case Route::kPipe:
            return write(fd_, data, std::min<std::size_t>(size, PIPE_BUF));
        default:
            return write(fd_, data, size);
    }
}

void LineWriter::Flush() {
    std::size_t done = 0;
    while (!closed_ && done < pending_.size() && Ready()) {
        long written = Put(done);
        if (written < 0) {
            if (errno == EINTR) continue;
            // EAGAIN: full, the rest waits for the next flush; anything else: the reader has gone.
            if (errno != EAGAIN && errno != EWOULDBLOCK) closed_ = true;
            break;
        }
        if (written == 0) break;
        done += static_cast<std::size_t>(written);
    }
    if (closed_) {
        pending_.clear();
        pending_.shrink_to_fit();
    } else {
        pending_.erase(0, done);
    }
}

}  // namespace platform
