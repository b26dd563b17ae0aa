// The address the client link listens on, as the user may write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The numeric address for what --listen was given: an IPv4 or IPv6 address as it is, or a name
// of the loopback address ("localhost" is 127.0.0.1, "ip6-localhost" ::1); none for anything
// else. Names are never resolved, so no name service can make the link listen elsewhere.
std::optional<std::string> ListenAddress(std::string_view text);
// Whether a numeric address is a loopback one (127.0.0.0/8, ::1).
bool IsLoopbackAddress(const char* address);
// "127.0.0.1:17443", or "[::1]:17443" for an IPv6 address.
std::string HostAndPort(const std::string& address, std::uint16_t port);

}  // namespace platform
