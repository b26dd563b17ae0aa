// Which program holds a TCP port that Tellgate could not bind.
#pragma once

#include <cstdint>

#include "platform/socket/socket_api.h"

namespace platform {

// Looks through the kernel's socket diagnostics for a socket that keeps address:port from being
// bound (one on that port and address, or on every address), a listening one first; then for its
// process, through /proc/*/fd where this user may read it.
PortHolder FindPortHolder(const char* address, std::uint16_t port);
// The first process that holds the socket with this inode, through /proc/*/fd where this user
// may read it.
Process ProcessOf(unsigned long inode);

}  // namespace platform
