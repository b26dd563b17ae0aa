// The socket calls the client link makes: a stand-in for the few Winsock calls of a TCP server
// that never blocks in a send (sockets without waiting, one wait for readiness, and a wake-up), so
// that the link's logic can be run against a fake in tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// A socket handle and its "no socket" value, as the link's logic names them.
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

namespace platform {

// What a Wait asks for and reports, as bits.
enum Readiness : unsigned {
    kReadable = 1u,  // bytes, a connection to take, the peer's end or an error
    kWritable = 2u,  // the socket's buffer has room again
    kWoken = 4u,     // Wake was called
};

// The user that owns the socket at the other end of a connection.
struct PeerUser {
    enum class Found {
        kUser,           // `user` owns it
        kRemote,         // another host's: no local socket has that end
        kGone,           // this machine's, but closed already: no user owns it any more
        kNoDiagnostics,  // the kernel cannot tell (its socket diagnostics fail with `error`)
        kUnknown,        // the lookup failed with `error`
    };
    Found found = Found::kUnknown;
    unsigned user = 0;
    int error = 0;
    unsigned long inode = 0;  // of the peer's socket, with kUser: how its program is found
};

// A process, as found through the descriptors it holds.
struct Process {
    int pid = 0;  // 0 when none could be seen (another user's, or one that has ended)
    std::string program;
};

// One socket of a wait: what is asked of it, and after the wait what holds (Readiness bits).
struct Waited {
    SOCKET socket = INVALID_SOCKET;
    unsigned wanted = 0;
    unsigned ready = 0;
};

// The program whose socket keeps a port from being bound.
struct PortHolder {
    bool found = false;  // a socket of some program holds the port
    int error = 0;       // when not found: why the search failed (ENOENT: no diagnostics)
    unsigned user = 0;
    std::string userName;  // "" when the system names no user for the id
    int pid = 0;           // 0 when the holding process cannot be seen (another user's)
    std::string program;
};

class SocketApi {
  public:
    virtual ~SocketApi() = default;

    // A new TCP socket for the family of the numeric address (IPv4 or IPv6), whose calls never
    // wait, or INVALID_SOCKET (EINVAL for no such address).
    virtual SOCKET Socket(const char* address) = 0;
    // Lets the port be bound again while old connections linger; 0, or SOCKET_ERROR.
    virtual int SetReuseAddress(SOCKET socket) = 0;
    // Binds to a numeric address and a port (0: any free one); 0, or SOCKET_ERROR.
    virtual int Bind(SOCKET socket, const char* address, std::uint16_t port) = 0;
    // Starts listening with this backlog; 0, or SOCKET_ERROR.
    virtual int Listen(SOCKET socket, int backlog) = 0;
    // Takes the next waiting connection, as a socket whose calls never wait; INVALID_SOCKET
    // (EAGAIN when none waits).
    virtual SOCKET Accept(SOCKET listening) = 0;
    // Receives up to length bytes that are there; their number, 0 once the peer has closed, or
    // SOCKET_ERROR (EAGAIN when none are there yet).
    virtual long Receive(SOCKET socket, char* buffer, std::size_t length) = 0;
    // Sends up to length bytes, as many as the socket takes now, never raising a signal; the
    // number sent, or SOCKET_ERROR (EAGAIN when it takes none).
    virtual long Send(SOCKET socket, const char* data, std::size_t length) = 0;
    // Releases the socket; 0, or SOCKET_ERROR.
    virtual int Close(SOCKET socket) = 0;
    // The port the socket is bound to, or 0.
    virtual std::uint16_t LocalPort(SOCKET socket) = 0;
    // The error code of the calling thread's last failed call.
    virtual int LastError() = 0;

    // Waits until one of the sockets is ready for what it asks (kReadable, kWritable), until
    // Wake, or for timeoutMs (-1: no limit), and sets each one's `ready`. kWoken when woken, else
    // 0 (after the time-out, or now and then earlier: the caller looks again); SOCKET_ERROR on
    // failure.
    virtual int WaitAny(Waited* sockets, std::size_t count, int timeoutMs) = 0;
    // The same for one socket (INVALID_SOCKET waits for none): the bits that hold, kWoken among
    // them.
    int Wait(SOCKET socket, unsigned wanted, int timeoutMs) {
        Waited one{socket, wanted, 0};
        int woken = WaitAny(&one, socket == INVALID_SOCKET ? 0 : 1, timeoutMs);
        return woken == SOCKET_ERROR ? SOCKET_ERROR : woken | static_cast<int>(one.ready);
    }
    // Ends the Wait that runs, or else the next one, with kWoken. Any thread.
    virtual void Wake() = 0;
    // Who owns the socket at the other end of this connection.
    virtual PeerUser LookUpPeerUser(SOCKET socket) = 0;
    // Whether the kernel can say who owns a connection's other end, asked about this listening
    // socket: 0, or the error of the lookup.
    virtual int CheckPeerLookUp(SOCKET listening) = 0;
    // The process that holds the socket with this inode (a served client's program).
    virtual Process ProcessOf(unsigned long inode) = 0;
    // Who holds address:port, which could not be bound.
    virtual PortHolder FindPortHolder(const char* address, std::uint16_t port) = 0;
    // The user id this process runs as.
    virtual unsigned OwnUser() = 0;
};

// The system's sockets; never destroyed, so a thread may use them while the process exits.
SocketApi& SystemSockets();

// What a failed accept means for the server.
enum class AcceptFailure {
    kRetryNow,    // that one connection failed (reset, aborted), none waits or a signal came
    kRetryLater,  // the system is short of descriptors or memory: accept again after a pause
    kLasting,     // the listening socket itself is unusable
};
AcceptFailure ClassifyAcceptError(int code);

// Whether a peer of user `peer` is served by a program of user `own`: the same user, or root.
inline bool IsTrustedUser(unsigned peer, unsigned own) { return peer == own || peer == 0; }

// A poll's timeout until `deadline`, in milliseconds rounded up, so that the wait never ends
// before it (a 0 rounded down would spin until then); 0 once it has passed.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60 * 60 * 1000));
}

}  // namespace platform
