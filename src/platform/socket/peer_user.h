// Which user owns the other end of a TCP connection on this machine.
#pragma once

#include "platform/socket/socket_api.h"

namespace platform {

// Asks the kernel's socket diagnostics (NETLINK_SOCK_DIAG, inet_diag) for the socket whose own
// address and port are this connection's peer; kRemote when no socket of this machine has them and
// the peer is no loopback address, kGone when it is one or the socket has been closed.
PeerUser LookUpPeerUser(SOCKET connection);

}  // namespace platform
