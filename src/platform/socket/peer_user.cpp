#include "platform/socket/peer_user.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

PeerUser Failed(int error) { return {PeerUser::Found::kUnknown, 0, error}; }

bool IsLoopback(const sockaddr_in& address) {
    return (ntohl(address.sin_addr.s_addr) >> 24) == IN_LOOPBACKNET;
}

// One exact lookup: the socket whose own end is `peer` and whose remote end is `local`.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

DiagRequest MakeRequest(const sockaddr_in& local, const sockaddr_in& peer) {
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return message;
}

// The kernel's answer: the socket's owner, or the error it gave (ENOENT: no such socket). The
// kernel answers within the request's send, so the answer is there to be read without waiting.
PeerUser ReadAnswer(int diag) {
    alignas(nlmsghdr) char answer[8192];
    ssize_t got = recv(diag, answer, sizeof answer, MSG_DONTWAIT);
    if (got < 0) return Failed(errno);
    auto length = static_cast<unsigned>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(header));
            return Failed(error->error != 0 ? -error->error : EPROTO);
        }
        if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            auto* found = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
            // A socket that its program has closed has no inode, and the kernel names root as
            // its user: it must not pass for root's.
            if (found->idiag_inode == 0) return {PeerUser::Found::kGone, 0, 0};
            return {PeerUser::Found::kUser, found->idiag_uid, 0};
        }
    }
    return Failed(EPROTO);
}

}  // namespace

PeerUser LookUpPeerUser(SOCKET connection) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    if (getsockname(connection, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return Failed(errno);
    size = sizeof peer;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        // A connection reset before it was looked at has no peer any more.
        if (errno == ENOTCONN) return {PeerUser::Found::kGone, 0, 0};
        return Failed(errno);
    }
    if (local.sin_family != AF_INET || peer.sin_family != AF_INET) return Failed(EAFNOSUPPORT);

    int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) return Failed(errno);
    DiagRequest message = MakeRequest(local, peer);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    PeerUser result;
    if (sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        result = Failed(errno);
    } else {
        result = ReadAnswer(diag);
    }
    close(diag);
    // Loopback connections are all of this machine: no socket means that the peer has gone.
    if (result.found == PeerUser::Found::kUnknown && result.error == ENOENT)
        return {IsLoopback(peer) ? PeerUser::Found::kGone : PeerUser::Found::kRemote, 0, 0};
    return result;
}

}  // namespace platform
