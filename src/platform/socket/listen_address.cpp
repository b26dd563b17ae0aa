#include "platform/socket/listen_address.h"

#include <algorithm>

#include "platform/socket/inet_address.h"

namespace platform {

namespace {

// The loopback names of Debian's and Fedora's /etc/hosts: localhost names both addresses there.
struct LoopbackName {
    std::string_view name;
    const char* address;
};
constexpr LoopbackName kLoopbackNames[] = {
    {"localhost", kBothLoopbacks}, {"localhost.localdomain", kBothLoopbacks},
    {"localhost4", "127.0.0.1"},   {"ip6-localhost", "::1"},
    {"ip6-loopback", "::1"},       {"localhost6", "::1"},
};

// Folds only A to Z, so the locale has no say in which names match.
bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

std::optional<std::string> ListenAddress(std::string_view text) {
    // "LocalHost" gives 127.0.0.1. Numeric text matches no name and is returned below as it was
    // written.
    for (const LoopbackName& loopback : kLoopbackNames)
        if (SameNoCase(text, loopback.name)) return loopback.address;
    Endpoint end;
    if (!ParseEndpoint(std::string(text).c_str(), 0, &end)) return std::nullopt;
    return std::string(text);
}

std::vector<std::string> NumericAddresses(const std::string& address) {
    if (address == kBothLoopbacks) return {"127.0.0.1", "::1"};
    return {address};
}

bool IsLoopbackAddress(const char* address) {
    if (std::string_view(address) == kBothLoopbacks) return true;
    Endpoint end;
    return ParseEndpoint(address, 0, &end) && IsLoopback(end);
}

std::string HostAndPort(const std::string& address, std::uint16_t port) {
    // Only IPv6 text has a colon; the brackets keep it apart from the port's, as in [::1]:8080.
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace platform
