/*
 * Queries the kernel over netlink for TCP sockets, either one named by both its ends or all of a
 * family. Both entry points fill a DiagRequest and hand it to Request, which opens a netlink
 * socket for that exchange alone, sends, passes what comes back to a callback and closes it.
 * Failures come back as positive errno values, 0 meaning success, and no state is kept between
 * calls.
 */
#include "platform/socket/sock_diag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Sent as raw bytes, so the request must directly follow the header, where the kernel looks for
// the payload.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

void PutEnd(const Endpoint& end, __be16* port, __be32* address) {
    *port = htons(end.port);
    // An IPv4 address fills only the first of the four words; the others stay zero from
    // NewRequest.
    std::memcpy(address, end.bytes.data(), end.family == AF_INET6 ? 16 : 4);
}

Endpoint GetEnd(int family, __be16 port, const __be32* address) {
    Endpoint end;
    end.family = family;
    end.port = ntohs(port);
    std::memcpy(end.bytes.data(), address, family == AF_INET6 ? 16 : 4);
    return end;
}

DiagSocket FromMessage(const inet_diag_msg& message) {
    DiagSocket found;
    found.own = GetEnd(message.idiag_family, message.id.idiag_sport, message.id.idiag_src);
    found.other = GetEnd(message.idiag_family, message.id.idiag_dport, message.id.idiag_dst);
    found.state = message.idiag_state;
    found.user = message.idiag_uid;
    found.inode = message.idiag_inode;
    return found;
}

// A netlink socket to the kernel's diagnostics that gives up a read after a second: the kernel
// answers within the request, so only a kernel fault could make it wait.
int OpenDiag() {
    int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) return -1;
    timeval bound{1, 0};
    setsockopt(diag, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return diag;
}

int Send(int diag, DiagRequest& message) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                  sizeof kernel) < 0
               ? errno
               : 0;
}

// Reads the answers until the end of the reply: 0, or the error it carries; `each` gets every
// socket. One answer ends a lookup; NLMSG_DONE ends a dump.
int ReadAnswers(int diag, bool dump, const std::function<void(const DiagSocket&)>& each) {
    // Aligned because headers are read in place. One datagram may carry several messages, and a
    // dump may span several datagrams, hence the two loops.
    alignas(nlmsghdr) char answer[16384];
    for (;;) {
        ssize_t got = recv(diag, answer, sizeof answer, 0);
        if (got < 0 && errno == EINTR) continue;
        // A read that outlasts the receive timeout ends here too, as EAGAIN.
        if (got < 0) return errno;
        auto length = static_cast<unsigned>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE) return 0;
            if (header->nlmsg_type == NLMSG_ERROR) {
                auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(header));
                // The kernel sends errors negated: -2 becomes 2, ENOENT. A zero would be an
                // acknowledgement, which no request here asks for.
                return error->error != 0 ? -error->error : EPROTO;
            }
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                each(FromMessage(*static_cast<inet_diag_msg*>(NLMSG_DATA(header))));
                if (!dump) return 0;
            }
        }
    }
}

int Request(DiagRequest& message, bool dump, const std::function<void(const DiagSocket&)>& each) {
    int diag = OpenDiag();
    if (diag < 0) return errno;
    int error = Send(diag, message);
    if (error == 0) error = ReadAnswers(diag, dump, each);
    // The error is already held as a value, so close cannot overwrite it through errno.
    close(diag);
    return error;
}

DiagRequest NewRequest(int family, std::uint16_t flags) {
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = flags;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // One bit per TCP state, all set, so that listening sockets are reported as well as connected
    // ones.
    message.request.idiag_states = ~0u;
    // Without this marker the zeroed cookie would be compared with the socket's own and the lookup
    // would fail.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return message;
}

}  // namespace

int AskForSocket(const Endpoint& own, const Endpoint& other, DiagSocket* found) {
    DiagRequest message = NewRequest(own.family, NLM_F_REQUEST);
    PutEnd(own, &message.request.id.idiag_sport, message.request.id.idiag_src);
    PutEnd(other, &message.request.id.idiag_dport, message.request.id.idiag_dst);
    bool answered = false;
    int error = Request(message, false, [&](const DiagSocket& socket) {
        *found = socket;
        answered = true;
    });
    // A reply that ends without a socket leaves *found untouched and gives EPROTO.
    return error != 0 ? error : answered ? 0 : EPROTO;
}

// Runs `each` on the calling thread while the dump is being read; when an error ends it midway,
// some sockets have already been passed on.
int ForEachSocket(int family, const std::function<void(const DiagSocket&)>& each) {
    DiagRequest message = NewRequest(family, NLM_F_REQUEST | NLM_F_DUMP);
    return Request(message, true, each);
}

}  // namespace platform
