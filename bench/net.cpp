/*
 * Opens sockets on this machine, writes whole buffers to them and splits what comes back into
 * time-stamped lines. A LineReader's thread receives and counts the lines, and stores or compares
 * them, while callers wait on arrived_ for the count to grow. One mutex guards what the two sides
 * share. The reader borrows its descriptor, which must stay open until the destructor has joined
 * the thread.
 */
#include "net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bench {

namespace {
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
}  // namespace

int ListenLoopback(std::uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 10) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int ConnectControl(const std::string& folder) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder + "/tellgate.sock").c_str(),
                 sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

int ConnectLoopback(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int AcceptOne(int listening) { return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); }

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only a part: with 6 of 10 bytes gone, the next starts at offset 6.
        // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE, which by default ends
        // the process.
        ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// thread_ is the last member, so Run starts when the others are already built.
LineReader::LineReader(int fd) : fd_(fd), thread_([this] { Run(); }) {}

LineReader::~LineReader() {
    // Wakes the thread from a blocking recv; without it the join could wait as long as the peer
    // keeps the connection open.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
}

void LineReader::Run() {
    std::string pending;
    char buffer[65536];
    for (;;) {
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Taken before the lock and the splitting, so neither adds to a latency. Lines received
        // together share this one stamp.
        Clock::time_point at = Clock::now();
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        std::lock_guard lock(mutex_);
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            if (drop_ && !expected_.empty()) {
                // The count is the line's place in the sequence, so one missing line shifts those
                // after it and can make them count as wrong too.
                const std::string& want = expected_[count_ % expected_.size()];
                if (pending.compare(start, end - start, want) != 0) ++mismatches_;
            } else if (!drop_) {
                lines_.push_back({pending.substr(start, end - start), at});
            }
            ++count_;
        }
        pending.erase(0, start);
        lastAt_ = at;
        arrived_.notify_all();
    }
}

bool LineReader::WaitForCount(std::size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, bound, [&] { return count_ >= count; });
}

// The wait starts anew with each change of the count, so a steady stream can hold this far longer
// than `quiet`.
std::size_t LineReader::WaitUntilQuiet(std::size_t count, std::chrono::milliseconds quiet) {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::size_t seen = count_;
        if (seen >= count) return seen;
        if (!arrived_.wait_for(lock, quiet, [&] { return count_ != seen; })) return count_;
    }
}

std::size_t LineReader::Count() {
    std::lock_guard lock(mutex_);
    return count_;
}

// Throws std::out_of_range for a line that is not stored, as while lines are dropped.
StampedLine LineReader::Line(std::size_t index) {
    std::lock_guard lock(mutex_);
    return lines_.at(index);
}

// Clears lines and count together, so that while lines are kept count_ is the index of the next
// one.
void LineReader::KeepNoLines(bool drop) {
    std::lock_guard lock(mutex_);
    drop_ = drop;
    lines_.clear();
    count_ = 0;
    mismatches_ = 0;
}

std::size_t LineReader::Mismatches() {
    std::lock_guard lock(mutex_);
    return mismatches_;
}

Clock::time_point LineReader::LastAt() {
    std::lock_guard lock(mutex_);
    return lastAt_;
}

void LineReader::Expect(std::vector<std::string> expected) {
    std::lock_guard lock(mutex_);
    expected_ = std::move(expected);
}

}  // namespace bench
