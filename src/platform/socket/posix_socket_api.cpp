// The system's sockets: POSIX calls on IPv4 and IPv6 TCP sockets that never wait, poll for the
// waits and an eventfd for the wake-up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/socket/inet_address.h"
#include "platform/socket/peer_user.h"
#include "platform/socket/port_holder.h"
#include "platform/socket/socket_api.h"

namespace platform {

namespace {

class PosixSockets final : public SocketApi {
  public:
    PosixSockets() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    SOCKET Socket(const char* address) override {
        Endpoint end;
        if (!ParseEndpoint(address, 0, &end)) {
            errno = EINVAL;
            return INVALID_SOCKET;
        }
        return socket(end.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    }

    int SetReuseAddress(SOCKET socket) override {
        int on = 1;
        return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }

    int Bind(SOCKET socket, const char* address, std::uint16_t port) override {
        Endpoint end;
        if (!ParseEndpoint(address, port, &end)) {
            errno = EINVAL;
            return SOCKET_ERROR;
        }
        socklen_t size;
        sockaddr_storage local = ToSockaddr(end, &size);
        return bind(socket, reinterpret_cast<const sockaddr*>(&local), size);
    }

    int Listen(SOCKET socket, int backlog) override { return listen(socket, backlog); }

    SOCKET Accept(SOCKET listening) override {
        return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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
            result = send(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (result < 0 && errno == EINTR);
        return result;
    }

    int Close(SOCKET socket) override { return close(socket); }

    std::uint16_t LocalPort(SOCKET socket) override {
        Endpoint own;
        return OwnEnd(socket, &own, false) ? own.port : 0;
    }

    int LastError() override { return errno; }

    int WaitAny(Waited* sockets, std::size_t count, int timeoutMs) override {
        pollfd fds[1 + kMostWaited];
        fds[0] = {wake_, POLLIN, 0};
        count = std::min(count, kMostWaited);
        for (std::size_t i = 0; i < count; ++i) {
            fds[i + 1] = {sockets[i].socket, 0, 0};
            if ((sockets[i].wanted & kReadable) != 0) fds[i + 1].events |= POLLIN;
            if ((sockets[i].wanted & kWritable) != 0) fds[i + 1].events |= POLLOUT;
        }
        // Without a wake-up descriptor a wake is found late, never missed: the waits are short.
        if (wake_ < 0 && (timeoutMs < 0 || timeoutMs > kWakeLessWaitMs))
            timeoutMs = kWakeLessWaitMs;
        int ready;
        do {
            ready = poll(fds, static_cast<nfds_t>(count + 1), timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return SOCKET_ERROR;
        int woken = 0;
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t wakes;
            (void)!read(wake_, &wakes, sizeof wakes);
            woken = kWoken;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const short got = fds[i + 1].revents;
            sockets[i].ready = 0;
            // A hang-up or an error shows as readable: the next receive or send tells which.
            if ((got & (POLLIN | POLLHUP | POLLERR)) != 0) sockets[i].ready |= kReadable;
            if ((got & (POLLOUT | POLLERR)) != 0) sockets[i].ready |= kWritable;
        }
        return woken;
    }

    void Wake() override {
        std::uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }

    PeerUser LookUpPeerUser(SOCKET socket) override { return platform::LookUpPeerUser(socket); }

    int CheckPeerLookUp(SOCKET listening) override { return platform::CheckPeerLookUp(listening); }

    Process ProcessOf(unsigned long inode) override { return platform::ProcessOf(inode); }

    PortHolder FindPortHolder(const char* address, std::uint16_t port) override {
        return platform::FindPortHolder(address, port);
    }

    unsigned OwnUser() override { return geteuid(); }

  private:
    static constexpr int kWakeLessWaitMs = 100;
    // The link waits on its client and its listening sockets at most.
    static constexpr std::size_t kMostWaited = 4;
    int wake_;
};

}  // namespace

SocketApi& SystemSockets() {
    static PosixSockets* sockets = new PosixSockets;
    return *sockets;
}

// Linux hands a new connection's pending network errors to accept; they concern that connection
// only, as the accept(2) manual says, so they are to be treated like a retry. The listening
// socket never waits: EAGAIN says that the connection it had went before it was taken.
AcceptFailure ClassifyAcceptError(int code) {
    switch (code) {
        case EAGAIN:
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
