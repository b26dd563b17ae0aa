#include "platform/headless/line_writer.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

LineWriter::LineWriter(std::FILE* file, std::string name)
    : file_(file), fd_(fileno(file)), name_(std::move(name)) {}

void LineWriter::Write(std::string_view line) {
    if (closed_) return;
    if (fd_ < 0) {
        std::fprintf(file_, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(file_);
        return;
    }
    if (dropped_ > 0) {
        std::string note = torn_ ? "\n" : "";
        note += "----- " + std::to_string(dropped_) + " lines dropped: " + name_ + " was full\n";
        Outcome outcome = WriteWhole(note);
        if (outcome != Outcome::kWritten) {
            if (outcome == Outcome::kFull) ++dropped_;
            return;
        }
        dropped_ = 0;
        torn_ = false;
    }
    std::string text(line);
    text += '\n';
    if (WriteWhole(text) == Outcome::kFull) ++dropped_;
}

LineWriter::Outcome LineWriter::WriteWhole(std::string_view text) {
    bool begun = false;
    while (!text.empty()) {
        // A pipe that polls writable takes PIPE_BUF bytes at once without waiting.
        std::string_view piece = text.substr(0, PIPE_BUF);
        pollfd ready{fd_, POLLOUT, 0};
        int polled = poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            closed_ = true;
            return Outcome::kClosed;
        }
        if (polled == 0) {
            torn_ = torn_ || begun;
            return Outcome::kFull;
        }
        ssize_t written = write(fd_, piece.data(), piece.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                torn_ = torn_ || begun;
                return Outcome::kFull;
            }
            closed_ = true;
            return Outcome::kClosed;
        }
        begun = true;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return Outcome::kWritten;
}

}  // namespace platform
