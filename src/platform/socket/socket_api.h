// The socket calls the client link makes: a stand-in for the few Winsock calls of a blocking TCP
// server, so that the link's logic can be run against a fake in tests.
#pragma once

#include <cstddef>
#include <cstdint>

// A socket handle and its "no socket" value, as the link's logic names them.
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

namespace platform {

class SocketApi {
  public:
    virtual ~SocketApi() = default;

    // A new blocking TCP/IPv4 socket, or INVALID_SOCKET.
    virtual SOCKET Socket() = 0;
    // Lets the port be bound again while old connections linger; 0, or SOCKET_ERROR.
    virtual int SetReuseAddress(SOCKET socket) = 0;
    // Binds to a dotted IPv4 address and a port (0: any free one); 0, or SOCKET_ERROR.
    virtual int Bind(SOCKET socket, const char* address, std::uint16_t port) = 0;
    // Starts listening with this backlog; 0, or SOCKET_ERROR.
    virtual int Listen(SOCKET socket, int backlog) = 0;
    // Waits for the next connection; its socket, or INVALID_SOCKET.
    virtual SOCKET Accept(SOCKET listening) = 0;
    // Receives up to length bytes; their number, 0 once the peer has closed, or SOCKET_ERROR.
    virtual long Receive(SOCKET socket, char* buffer, std::size_t length) = 0;
    // Sends up to length bytes, never raising a signal; the number sent, or SOCKET_ERROR.
    virtual long Send(SOCKET socket, const char* data, std::size_t length) = 0;
    // Ends both directions, waking every thread blocked on the socket; 0, or SOCKET_ERROR.
    virtual int Shutdown(SOCKET socket) = 0;
    // Releases the socket; 0, or SOCKET_ERROR.
    virtual int Close(SOCKET socket) = 0;
    // The port the socket is bound to, or 0.
    virtual std::uint16_t LocalPort(SOCKET socket) = 0;
    // The error code of the calling thread's last failed call.
    virtual int LastError() = 0;
};

// The system's sockets.
SocketApi& SystemSockets();

// What a failed accept means for the server.
enum class AcceptFailure {
    kRetryNow,    // that one connection failed (reset, aborted) or a signal came: accept again
    kRetryLater,  // the system is short of descriptors or memory: accept again after a pause
    kLasting,     // the listening socket itself is unusable
};
AcceptFailure ClassifyAcceptError(int code);

}  // namespace platform
