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

}  // namespace testing_support
