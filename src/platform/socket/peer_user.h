// Which user owns the other end of a TCP connection on this machine.
#pragma once

#include "platform/socket/inet_address.h"
#include "platform/socket/socket_api.h"

namespace platform {

// Asks the kernel's socket diagnostics for the socket whose own end is this connection's peer.
// When there is none: kRemote if the peer is another host (see IsLocalPeer), kNoDiagnostics if
// the kernel does not even know this connection's own socket (the diagnostics are missing), else
// kGone: it was this machine's and has been closed.
PeerUser LookUpPeerUser(SOCKET connection);

// Whether the peer of a connection from `peer` to `own` can only be on this machine: it comes from
// one of its addresses, or it reached a loopback address, which no other host can.
bool IsLocalPeer(const Endpoint& own, const Endpoint& peer);

// Whether the diagnostics answer for the socket's own end (a listening socket's too): 0, or the
// error (ENOENT where inet_diag or tcp_diag is missing).
int CheckPeerLookUp(SOCKET socket);

}  // namespace platform
