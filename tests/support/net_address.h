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

}  // namespace testing_support
