#include "platform/socket/peer_user.h"

#include <cerrno>

#include "platform/socket/sock_diag.h"

namespace platform {

namespace {

PeerUser Failed(int error) { return {PeerUser::Found::kUnknown, 0, error}; }

// Asks for the socket whose own end is `peer` and whose other end is `own`: 0 with *found, or
// the error (ENOENT too for an answer about another socket). The kernel may answer with a socket
// listening on the peer's port instead: it is not the peer, whose socket has gone. Either end of
// the answer may be given IPv4-mapped, as a dual-stack socket has it.
int AskForPeer(const Endpoint& peer, const Endpoint& own, DiagSocket* found) {
    int error = AskForSocket(peer, own, found);
    if (error != 0) return error;
    if (Unmapped(found->own) != Unmapped(peer) || Unmapped(found->other) != Unmapped(own))
        return ENOENT;
    return 0;
}

// When the kernel gave no answer for the peer (`error`; ENOENT: it knows no such socket).
PeerUser NoSuchPeer(SOCKET connection, const Endpoint& own, const Endpoint& peer, int error) {
    if (!IsLocalPeer(own, peer)) return {PeerUser::Found::kRemote, 0, 0};
    if (int failed = CheckPeerLookUp(connection); failed != 0)
        return {PeerUser::Found::kNoDiagnostics, 0, failed};
    if (error == ENOENT) return {PeerUser::Found::kGone, 0, 0};
    return Failed(error);
}

}  // namespace

bool IsLocalPeer(const Endpoint& own, const Endpoint& peer) {
    return IsLoopback(own) || IsOwnAddress(peer);
}

PeerUser LookUpPeerUser(SOCKET connection) {
    Endpoint own, peer;
    if (!OwnEnd(connection, &own, true)) return Failed(errno);
    if (!PeerEnd(connection, &peer, true)) {
        // A connection reset before it was looked at has no peer any more.
        return errno == ENOTCONN ? PeerUser{PeerUser::Found::kGone, 0, 0} : Failed(errno);
    }
    if (own.family != peer.family) return Failed(EAFNOSUPPORT);
    DiagSocket found;
    int error = AskForPeer(peer, own, &found);
    // An IPv4 peer may be a dual-stack client (Java's sockets, Python's AF_INET6 ones): its
    // socket is an IPv6 one, which the kernel files under the IPv4-mapped addresses.
    if (error != 0 && peer.family == AF_INET) {
        if (AskForPeer(Mapped(peer), Mapped(own), &found) == 0) error = 0;
    }
    if (error != 0) return NoSuchPeer(connection, own, peer, error);
    // A socket that its program has closed has no inode, and the kernel names root as its user:
    // it must not pass for root's.
    if (found.inode == 0) return {PeerUser::Found::kGone, 0, 0};
    return {PeerUser::Found::kUser, found.user, 0, found.inode};
}

int CheckPeerLookUp(SOCKET socket) {
    Endpoint own, other;
    if (!OwnEnd(socket, &own, false)) return errno;
    if (!PeerEnd(socket, &other, false)) {
        other = {};
        other.family = own.family;
    }
    DiagSocket found;
    return AskForSocket(own, other, &found);
}

}  // namespace platform
