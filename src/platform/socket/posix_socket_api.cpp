// The system's sockets: POSIX calls on IPv4 TCP sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket/socket_api.h"

namespace platform {

namespace {

// Builds an IPv4 address; false (errno EINVAL) when the text is no dotted address.
bool MakeAddress(const char* address, std::uint16_t port, sockaddr_in* result) {
    *result = {};
    result->sin_family = AF_INET;
    result->sin_port = htons(port);
    if (address == nullptr || inet_pton(AF_INET, address, &result->sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    return true;
}

class PosixSockets final : public SocketApi {
  public:
    SOCKET Socket() override { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

    int SetReuseAddress(SOCKET socket) override {
        int on = 1;
        return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }

    int Bind(SOCKET socket, const char* address, std::uint16_t port) override {
        sockaddr_in local;
        if (!MakeAddress(address, port, &local)) return SOCKET_ERROR;
        return bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }

    int Listen(SOCKET socket, int backlog) override { return listen(socket, backlog); }

    SOCKET Accept(SOCKET listening) override {
        return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // A signal is no reason to end a connection: interrupted calls are repeated.
    long Receive(SOCKET socket, char* buffer, std::size_t length) override {
        ssize_t result;
        do {
            result = recv(socket, buffer, length, 0);
        } while (result < 0 && errno == EINTR);
        return result;
    }

    // MSG_NOSIGNAL: a client that has gone must not end the process with SIGPIPE.
    long Send(SOCKET socket, const char* data, std::size_t length) override {
        ssize_t result;
        do {
            result = send(socket, data, length, MSG_NOSIGNAL);
        } while (result < 0 && errno == EINTR);
        return result;
    }

    // On Linux close() alone leaves a thread blocked in accept or recv asleep; shutdown wakes it.
    int Shutdown(SOCKET socket) override { return shutdown(socket, SHUT_RDWR); }

    int Close(SOCKET socket) override { return close(socket); }

    std::uint16_t LocalPort(SOCKET socket) override {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
        return ntohs(local.sin_port);
    }

    int LastError() override { return errno; }
};

}  // namespace

SocketApi& SystemSockets() {
    static PosixSockets sockets;
    return sockets;
}

// Linux hands a new connection's pending network errors to accept; they concern that connection
// only, as the accept(2) manual says, so they are to be treated like a retry.
AcceptFailure ClassifyAcceptError(int code) {
    switch (code) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENETUNREACH:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case EOPNOTSUPP:
            return AcceptFailure::kRetryNow;
        case EAGAIN:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return AcceptFailure::kRetryLater;
        default:
            return AcceptFailure::kLasting;
    }
}

}  // namespace platform
