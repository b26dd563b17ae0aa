#include "platform/socket/peer_user.h"

#include <cerrno>

#include "platform/socket/sock_diag.h"

namespace platform {

namespace {

PeerUser Failed(int error) { return {PeerUser::Found::kUnknown, 0, error}; }

// When the kernel gave no answer for the peer (`error`, or 0 for an answer about another socket).
PeerUser NoSuchPeer(SOCKET connection, const Endpoint& own, const Endpoint& peer, int error) {
    if (!IsLocalPeer(own, peer)) return {PeerUser::Found::kRemote, 0, 0};
    if (int failed = CheckPeerLookUp(connection); failed != 0)
        return {PeerUser::Found::kNoDiagnostics, 0, failed};
    if (error == 0 || error == ENOENT) return {PeerUser::Found::kGone, 0, 0};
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
    int error = AskForSocket(peer, own, &found);
    // The kernel may answer with a socket listening on the peer's port instead: it is not the
    // peer, whose socket has gone.
    if (error != 0 || found.own != peer || found.other != own)
        return NoSuchPeer(connection, own, peer, error);
    // A socket that its program has closed has no inode, and the kernel names root as its user:
    // it must not pass for root's.
    if (found.inode == 0) return {PeerUser::Found::kGone, 0, 0};
    return {PeerUser::Found::kUser, found.user, 0};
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
