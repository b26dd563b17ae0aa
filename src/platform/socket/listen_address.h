// The address the client link listens on, as the user may write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What --listen takes for both loopbacks, 127.0.0.1 and ::1 at the same port: the default, since
// a client that tries localhost reaches either, and another user could listen on the one left
// free and catch it.
inline constexpr const char* kBothLoopbacks = "localhost";

// The address for what --listen was given: an IPv4 or IPv6 address as it is, a name of one
// loopback address ("localhost4" is 127.0.0.1, "ip6-localhost" ::1), or kBothLoopbacks for
// "localhost"; none for anything else. Names are never resolved, so no name service can make the
// link listen elsewhere.
std::optional<std::string> ListenAddress(std::string_view text);
// The numeric addresses that an address of ListenAddress stands for: 127.0.0.1 and ::1 for
// kBothLoopbacks, else the address itself.
std::vector<std::string> NumericAddresses(const std::string& address);
// Whether an address of ListenAddress is a loopback one (127.0.0.0/8, ::1, both loopbacks).
bool IsLoopbackAddress(const char* address);
// "127.0.0.1:17443", or "[::1]:17443" for an IPv6 address.
std::string HostAndPort(const std::string& address, std::uint16_t port);

}  // namespace platform
