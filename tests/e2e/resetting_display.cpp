/*
 * Relays X connections between clients and a real server from one background thread, and turns new
 * ones away for a set time after the last answered client has left. Start() binds a socket and
 * launches Run(), which polls each connection as a client and server pair, moves bytes with Pass()
 * and takes newcomers with Accept(). Once the thread runs, it alone touches the pairs and the
 * reset deadline, so they need no lock; the drop count is atomic because callers read it
 * meanwhile. The destructor stops the thread through a pipe.
 */
#include "resetting_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

constexpr int kFirstNumber = 7000;  // far above the numbers Xvfb -displayfd picks
constexpr int kNumbers = 2000;

// The address an X server of display `number` listens on: Xlib tries the abstract one first.
socklen_t XAddress(int number, bool abstract, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // An abstract name starts with a zero byte, which the clearing above has left in place, so the
    // path goes in from byte 1.
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address->sun_path + offset, path.c_str(), path.size());
    // The length must be exact: in an abstract name trailing zeros count, and clients would look
    // for another name. For 7001 the path has 20 bytes, plus 1 for the leading zero.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
}

int ConnectToReal(int number) {
    for (bool abstract : {true, false}) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t length = XAddress(number, abstract, &address);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
        close(fd);
    }
    return -1;
}

}  // namespace

ResettingDisplay::ResettingDisplay(std::string real, std::chrono::milliseconds reset,
                                   std::size_t mostClients)
    : real_(std::move(real)), reset_(reset), mostClients_(mostClients) {}

ResettingDisplay::~ResettingDisplay() {
    if (thread_.joinable()) {
        const char byte = 0;
        (void)!write(stop_[1], &byte, 1);
        // Joined before the descriptors are closed, as Run() still polls them.
        thread_.join();
    }
    for (int fd : {listener_, stop_[0], stop_[1]})
        if (fd >= 0) close(fd);
}

bool ResettingDisplay::Start(std::string* error) {
    if (pipe2(stop_, O_CLOEXEC) != 0) {
        *error = "pipe2 failed";
        return false;
    }
    for (int number = kFirstNumber; number < kFirstNumber + kNumbers; ++number) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t length = XAddress(number, true, &address);
        // An abstract name is taken atomically and leaves no file behind.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(listener_, 16) == 0) {
            name_ = ":" + std::to_string(number);
            thread_ = std::thread([this] { Run(); });
            return true;
        }
        close(listener_);
        // Back to -1, so that the destructor does not close the same number again.
        listener_ = -1;
    }
    *error = "no free display number from :" + std::to_string(kFirstNumber);
    return false;
}

void ResettingDisplay::Run() {
    for (;;) {
        std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& pair : pairs_) {
            watched.push_back({pair.client, POLLIN, 0});
            watched.push_back({pair.server, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0) continue;
        if (watched[0].revents != 0) break;
        for (std::size_t i = 0; i < pairs_.size();) {
            const pollfd& client = watched[2 + 2 * i];
            const pollfd& server = watched[3 + 2 * i];
            const bool answered = server.revents != 0 && Pass(server.fd, client.fd);
            // Pass() is called only for a side with an event, since its read would otherwise block
            // the whole loop.
            const bool open = (client.revents == 0 || Pass(client.fd, server.fd)) &&
                              (server.revents == 0 || answered);
            pairs_[i].setUp = pairs_[i].setUp || answered;
            if (open) {
                ++i;
                continue;
            }
            const bool wasClient = pairs_[i].setUp;
            close(pairs_[i].client);
            close(pairs_[i].server);
            pairs_.erase(pairs_.begin() + static_cast<long>(i));
            // Both lists shrink together to keep pair i at entries 2 + 2i and 3 + 2i. Dropping
            // pair 1 of three removes entries 4 and 5, and pair 2 moves from 6 and 7 into their
            // place, so i stays.
            watched.erase(watched.begin() + static_cast<long>(2 + 2 * i),
                          watched.begin() + static_cast<long>(4 + 2 * i));
            // The last client has left: the server starts over.
            if (wasClient && std::none_of(pairs_.begin(), pairs_.end(),
                                          [](const Pair& pair) { return pair.setUp; }))
                resetUntil_ = std::chrono::steady_clock::now() + reset_;
        }
        // After the pairs the poll looked at: a new one has no place in `watched` yet.
        if (watched[1].revents != 0) Accept();
    }
    for (const Pair& pair : pairs_) {
        close(pair.client);
        close(pair.server);
    }
}

void ResettingDisplay::Accept() {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // Connections not yet answered are in `pairs_` too and count towards the limit.
    if (std::chrono::steady_clock::now() < resetUntil_ || pairs_.size() >= mostClients_) {
        ++dropped_;
        close(client);
        return;
    }
    // Skips the colon: ":5" gives 5.
    const int server = ConnectToReal(std::stoi(real_.substr(1)));
    if (server < 0) {
        close(client);
        return;
    }
    pairs_.push_back({client, server, false});
}

// Passes what `from` has on to `to`; false once either has closed.
bool ResettingDisplay::Pass(int from, int to) {
    char buffer[65536];
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) return false;
    // A write may take only part of the bytes, so the rest is sent in further rounds.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t n = write(to, buffer + sent, static_cast<std::size_t>(got - sent));
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}
