#include "platform/headless/line_writer.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
constexpr unsigned kMemoryDevices = 1;  // the major number of /dev/null and its kin
}

LineWriter::LineWriter(std::FILE* file, std::string name)
    : file_(file), fd_(fileno(file)), neverFull_(false), name_(std::move(name)) {
    struct stat status {};
    if (fd_ >= 0 && fstat(fd_, &status) == 0)
        neverFull_ = S_ISREG(status.st_mode) ||
                     (S_ISCHR(status.st_mode) && major(status.st_rdev) == kMemoryDevices);
}

LineWriter::~LineWriter() { Flush(); }

void LineWriter::Write(std::string_view line) {
    if (closed_) return;
    if (fd_ < 0) {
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

void LineWriter::Flush() {
    std::size_t done = 0;
    while (!closed_ && done < pending_.size()) {
        // A pipe that polls writable takes PIPE_BUF bytes at once without waiting.
        std::size_t piece = std::min<std::size_t>(pending_.size() - done, PIPE_BUF);
        if (!neverFull_) {
            pollfd ready{fd_, POLLOUT, 0};
            int polled = poll(&ready, 1, 0);
            if (polled < 0 && errno == EINTR) continue;
            if (polled < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                closed_ = true;
                break;
            }
            if (polled == 0) break;  // full: the rest waits for the next flush
        }
        ssize_t written = write(fd_, pending_.data() + done, piece);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            closed_ = true;
            break;
        }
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
