// The machine's own addresses, for tests of what listens where.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// An up IPv4 address of this machine other than a loopback one, or "" when it has none.
std::string NonLoopbackAddress();

// A socket listening on 127.0.0.1 and a port the system picked (SO_REUSEADDR set, which on Linux
// still keeps a second listener out; never handed to a child process); -1 on failure.
int ListenOnLoopback(std::uint16_t* port);

// For a TCP socket not yet connected: a small receive buffer and small announced segments, by
// which the kernel sizes the peer's send buffer toward it. A client that stops reading then fills
// the way within moments; over loopback's 64 kB segments that buffer grows to megabytes, which a
// sanitizer build on a loaded machine takes minutes to fill with short lines.
void AnnounceSmallWindow(int fd);

// Whether this machine has IPv6 loopback (a kernel booted with ipv6.disable=1 has none).
bool HaveIpv6Loopback();

// A socket listening on the numeric address (IPv4 or IPv6; "::" takes IPv4 too) and a port the
// system picked, or -1. Its port in *port.
int ListenOn(const char* address, std::uint16_t* port);

// A new TCP socket of `family` (AF_INET or AF_INET6) connected to address:port, as a client of
// that kind connects (an AF_INET6 one may reach IPv4 as ::ffff:127.0.0.1); -1 on failure.
int ConnectFrom(int family, const char* address, std::uint16_t port);
// The same with a socket the caller made.
bool ConnectSocket(int fd, const char* address, std::uint16_t port);

}  // namespace testing_support
