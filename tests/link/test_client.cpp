/*
 * Drives a blocking TCP socket for tests. Connect opens the socket and the other calls use it
 * until Close or Reset. ReadLine takes bytes in large chunks and keeps what follows the line feed
 * in pending_, so HasData looks there before it asks the socket. A socket_ of -1 means not
 * connected, which Close and Reset accept and moves leave behind in the source.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/net_address.h"

TestClient::~TestClient() { Close(); }

TestClient::TestClient(TestClient&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      error_(other.error_),
      pending_(std::move(other.pending_)) {}

TestClient& TestClient::operator=(TestClient&& other) noexcept {
    if (this != &other) {
        // The socket held so far must be closed first, or overwriting socket_ would leak its
        // descriptor.
        Close();
        socket_ = std::exchange(other.socket_, -1);
        error_ = other.error_;
        pending_ = std::move(other.pending_);
    }
    return *this;
}

bool TestClient::Connect(const char* address, std::uint16_t port, bool narrow) {
    Close();
    sockaddr_in6 server6{};
    sockaddr_in server{};
    const bool v6 = inet_pton(AF_INET6, address, &server6.sin6_addr) == 1;
    socket_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Comes before connect because the window is first announced in the handshake.
    if (narrow) testing_support::AnnounceSmallWindow(socket_);
    server6.sin6_family = AF_INET6;
    server6.sin6_port = htons(port);
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    inet_pton(AF_INET, address, &server.sin_addr);
    int connected = v6 ? connect(socket_, reinterpret_cast<sockaddr*>(&server6), sizeof server6)
                       : connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server);
    if (connected == 0) return true;
    // Saved before Close, since close may overwrite errno.
    error_ = errno;
    Close();
    return false;
}

bool TestClient::SendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL turns
        // a write to a closed connection into an error instead of a SIGPIPE that would end the
        // test process.
        ssize_t result = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result <= 0) return false;
        sent += static_cast<std::size_t>(result);
    }
    return true;
}

bool TestClient::WaitReadable(std::chrono::milliseconds bound) {
    pollfd readable{socket_, POLLIN, 0};
    return poll(&readable, 1, static_cast<int>(bound.count())) == 1;
}

std::string TestClient::ReadLine(std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        auto end = pending_.find('\n');
        if (end != std::string::npos) {
            // With "ab\ncd" pending, this returns "ab\n" and leaves "cd" for the next call.
            std::string line = pending_.substr(0, end + 1);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is worked out anew on each pass, so a line that trickles in piece by piece
        // still has one bound in total.
        if (left.count() <= 0 || !WaitReadable(left)) return "";
        char chunk[65536];
        ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
        if (got <= 0) return "";
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool TestClient::WaitForEnd(std::chrono::milliseconds bound) {
    char chunk[4096];
    while (WaitReadable(bound)) {
        if (recv(socket_, chunk, sizeof chunk, 0) <= 0) return true;
    }
    return false;
}

bool TestClient::HasData() {
    return !pending_.empty() || WaitReadable(std::chrono::milliseconds(0));
}

void TestClient::Reset() {
    if (socket_ < 0) return;
    // Linger on with time 0 makes close drop unsent data and send a reset instead of the usual
    // orderly end.
    linger immediately{1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    Close();
}

void TestClient::Close() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
}
