#include "platform/socket/inet_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The first twelve bytes of an IPv4 address mapped into IPv6; the IPv4 address is in the last
// four.
constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// Leaves the port out, because an interface's address has none to compare.
bool SameAddress(const Endpoint& a, const Endpoint& b) {
    return a.family == b.family && a.bytes == b.bytes;
}

// getsockname and getpeername have the same signature, so one body serves both. On failure the
// endpoint is left untouched and errno is still that of the call.
bool Lookup(int (*call)(int, sockaddr*, socklen_t*), int socket, Endpoint* endpoint, bool unmap) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (call(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
    *endpoint = FromSockaddr(address, unmap);
    return true;
}

}  // namespace

// A family other than IPv4 and IPv6 gives an empty endpoint with AF_UNSPEC and port 0.
Endpoint FromSockaddr(const sockaddr_storage& address, bool unmap) {
    Endpoint endpoint;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        endpoint.family = AF_INET;
        std::memcpy(endpoint.bytes.data(), &in.sin_addr, 4);
        endpoint.port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in6.sin6_addr);
        endpoint.port = ntohs(in6.sin6_port);
        if (unmap && std::equal(kMappedPrefix, kMappedPrefix + 12, bytes)) {
            endpoint.family = AF_INET;
            std::memcpy(endpoint.bytes.data(), bytes + 12, 4);
        } else {
            endpoint.family = AF_INET6;
            std::memcpy(endpoint.bytes.data(), bytes, 16);
        }
    }
    return endpoint;
}

Endpoint Mapped(const Endpoint& endpoint) {
    if (endpoint.family != AF_INET) return endpoint;
    Endpoint mapped = endpoint;
    mapped.family = AF_INET6;
    std::copy(kMappedPrefix, kMappedPrefix + 12, mapped.bytes.begin());
    std::copy(endpoint.bytes.begin(), endpoint.bytes.begin() + 4, mapped.bytes.begin() + 12);
    return mapped;
}

Endpoint Unmapped(const Endpoint& endpoint) {
    const auto& b = endpoint.bytes;
    if (endpoint.family != AF_INET6 || !std::equal(kMappedPrefix, kMappedPrefix + 12, b.begin()))
        return endpoint;
    Endpoint unmapped;
    unmapped.family = AF_INET;
    unmapped.port = endpoint.port;
    std::copy(b.begin() + 12, b.end(), unmapped.bytes.begin());
    return unmapped;
}

// Every family but AF_INET6 is written as IPv4, so the endpoint should have its family set. The
// size is that of the structure used, not of the storage. IPv6 flow information and scope stay
// zero, as Endpoint does not carry them.
sockaddr_storage ToSockaddr(const Endpoint& endpoint, socklen_t* size) {
    sockaddr_storage address{};
    if (endpoint.family == AF_INET6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(endpoint.port);
        std::memcpy(&in6.sin6_addr, endpoint.bytes.data(), 16);
        *size = sizeof in6;
    } else {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_port = htons(endpoint.port);
        std::memcpy(&in.sin_addr, endpoint.bytes.data(), 4);
        *size = sizeof in;
    }
    return address;
}

bool ParseEndpoint(const char* address, std::uint16_t port, Endpoint* endpoint) {
    *endpoint = {};
    // Set before parsing, so the port is there even when the result is false; the family then
    // stays AF_UNSPEC.
    endpoint->port = port;
    if (address == nullptr) return false;
    if (inet_pton(AF_INET, address, endpoint->bytes.data()) == 1) {
        endpoint->family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, address, endpoint->bytes.data()) == 1) {
        endpoint->family = AF_INET6;
        return true;
    }
    return false;
}

bool OwnEnd(int socket, Endpoint* endpoint, bool unmap) {
    return Lookup(getsockname, socket, endpoint, unmap);
}

bool PeerEnd(int socket, Endpoint* endpoint, bool unmap) {
    return Lookup(getpeername, socket, endpoint, unmap);
}

bool IsLoopback(const Endpoint& endpoint) {
    const auto& b = endpoint.bytes;
    if (endpoint.family == AF_INET) return b[0] == IN_LOOPBACKNET;
    if (endpoint.family != AF_INET6) return false;
    // An endpoint read without unmap can still hold a mapped address, where the byte that must be
    // 127 is the thirteenth.
    if (std::equal(kMappedPrefix, kMappedPrefix + 12, b.begin())) return b[12] == IN_LOOPBACKNET;
    return std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; }) &&
           b[15] == 1;
}

bool IsUnspecified(const Endpoint& endpoint) {
    // An endpoint with no family is checked over all sixteen bytes, so a default one counts as
    // unspecified.
    const std::size_t length = endpoint.family == AF_INET ? 4 : 16;
    return std::all_of(endpoint.bytes.begin(), endpoint.bytes.begin() + length,
                       [](std::uint8_t x) { return x == 0; });
}

// Interface addresses are compared in unmapped form, so the endpoint should be read with unmap
// too: a mapped IPv4 address is recognised here only when it is loopback. If the interfaces cannot
// be listed, the answer is false.
bool IsOwnAddress(const Endpoint& endpoint) {
    if (IsLoopback(endpoint)) return true;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return false;
    bool own = false;
    for (ifaddrs* each = interfaces; each != nullptr && !own; each = each->ifa_next) {
        // getifaddrs also lists interfaces that have no address.
        if (each->ifa_addr == nullptr) continue;
        int family = each->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // Only as many bytes as the family's structure has are copied, since the list's entry need
        // not be as large as sockaddr_storage.
        sockaddr_storage address{};
        std::memcpy(&address, each->ifa_addr,
                    family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        own = SameAddress(FromSockaddr(address, true), endpoint);
    }
    freeifaddrs(interfaces);
    return own;
}

}  // namespace platform
