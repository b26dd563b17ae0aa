// The two ends of TCP connections, IPv4 and IPv6 alike, as the socket calls and the kernel's
// socket diagnostics give them.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>

namespace platform {

struct Endpoint {
    int family = AF_UNSPEC;                // AF_INET or AF_INET6
    std::array<std::uint8_t, 16> bytes{};  // the address: 4 bytes for IPv4, 16 for IPv6
    std::uint16_t port = 0;                // in host order

    bool operator==(const Endpoint&) const = default;
};

// The endpoint of a socket address; an IPv4 address mapped into IPv6 (::ffff:a.b.c.d) is given
// as the IPv4 one when `unmap`, since the socket behind it is an IPv4 socket.
Endpoint FromSockaddr(const sockaddr_storage& address, bool unmap);
// An IPv4 endpoint as a dual-stack (IPv6) socket has it, ::ffff:a.b.c.d; others as they are.
Endpoint Mapped(const Endpoint& endpoint);
// An IPv4-mapped IPv6 endpoint as the IPv4 one; others as they are.
Endpoint Unmapped(const Endpoint& endpoint);
// A socket address for the endpoint.
sockaddr_storage ToSockaddr(const Endpoint& endpoint, socklen_t* size);
// The numeric address text (IPv4 dotted, or IPv6) and port; false when it is neither.
bool ParseEndpoint(const char* address, std::uint16_t port, Endpoint* endpoint);

// The socket's own end, or its peer's; false (errno set) when the call fails.
bool OwnEnd(int socket, Endpoint* endpoint, bool unmap);
bool PeerEnd(int socket, Endpoint* endpoint, bool unmap);

// 127.0.0.0/8 or ::1 (and 127/8 mapped into IPv6).
bool IsLoopback(const Endpoint& endpoint);
// The unspecified address (0.0.0.0 or ::), which a socket bound to every address has.
bool IsUnspecified(const Endpoint& endpoint);
// Whether the address is one of this machine's: loopback, or the address of one of its
// interfaces. Only this machine can send from such an address.
bool IsOwnAddress(const Endpoint& endpoint);

}  // namespace platform
