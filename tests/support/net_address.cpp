/*
 * Makes and probes the real sockets that tests listen on and connect through. Numeric text goes
 * through one parser, Address, which fills in the family, address and port, so ListenOn and
 * ConnectSocket serve IPv4 and IPv6 with the same code. A listener binds to port 0, lets the
 * system choose, and reads the choice back with getsockname. A descriptor that is returned belongs
 * to the caller, who has to close it.
 */
#include "support/net_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

std::string NonLoopbackAddress() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return "";
    std::string found;
    for (ifaddrs* each = interfaces; each != nullptr && found.empty(); each = each->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test has to come before the
        // family is read.
        if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
        if ((each->ifa_flags & IFF_UP) == 0 || (each->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char text[INET_ADDRSTRLEN];
        auto* address = reinterpret_cast<sockaddr_in*>(each->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) found = text;
    }
    freeifaddrs(interfaces);
    return found;
}

int ListenOnLoopback(std::uint16_t* port) {
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still 0 from the zeroed address, so bind lets the system pick; getsockname then
    // overwrites address with the real one. A failed socket() ends here too, since bind refuses
    // -1.
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 1) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(listening);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listening;
}

void AnnounceSmallWindow(int fd) {
    // Both options have to be in place before connect, because the handshake announces the window
    // and the segment size.
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    int segment = 536;
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
}

bool HaveIpv6Loopback() {
    std::uint16_t port = 0;
    int fd = ListenOn("::1", &port);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

namespace {

// The socket address of a numeric address and port; its length, or 0 when it is neither kind.
socklen_t Address(const char* text, std::uint16_t port, sockaddr_storage* address) {
    *address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return sizeof *v4;
    }
    if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return sizeof *v6;
    }
    return 0;
}

}  // namespace

int ListenOn(const char* text, std::uint16_t* port) {
    sockaddr_storage address;
    socklen_t size = Address(text, 0, &address);
    if (size == 0) return -1;
    int listening = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (address.ss_family == AF_INET6) {
        int both = 0;  // whatever net.ipv6.bindv6only says: "::" is the dual-stack one
        // Has to precede bind, after which Linux refuses to change this option.
        setsockopt(listening, IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both);
    }
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listening, 4) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(listening);
        return -1;
    }
    *port = address.ss_family == AF_INET
                ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return listening;
}

bool ConnectSocket(int fd, const char* text, std::uint16_t port) {
    sockaddr_storage address;
    socklen_t size = Address(text, port, &address);
    return size != 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
}

int ConnectFrom(int family, const char* text, std::uint16_t port) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed socket() skips the connect and falls through to return its -1.
    if (fd >= 0 && !ConnectSocket(fd, text, port)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace testing_support
