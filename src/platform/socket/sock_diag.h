// The kernel's socket diagnostics (NETLINK_SOCK_DIAG with inet_diag and tcp_diag): which TCP
// sockets there are, with their owner and inode. Debian builds both as modules, loaded on the
// first request where modprobe can; where they are missing, every request fails with ENOENT.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/socket/inet_address.h"

namespace platform {

// One TCP socket as the diagnostics describe it.
struct DiagSocket {
    Endpoint own;
    Endpoint other;          // the unspecified address and port 0 for a listening socket
    std::uint8_t state = 0;  // TCP_ESTABLISHED, TCP_LISTEN, ... (netinet/tcp.h)
    unsigned user = 0;
    unsigned long inode = 0;  // 0 once its program has closed it
};

// Asks for the socket whose own end is `own` and whose other end is `other` (both of one
// family). 0 with *found, which may be another socket than asked for (a listening one on the
// port of `own`); else the error, ENOENT when the kernel knows no such socket or the diagnostics
// are missing.
int AskForSocket(const Endpoint& own, const Endpoint& other, DiagSocket* found);
// Calls `each` for every TCP socket of the family; 0, or the error of the request.
int ForEachSocket(int family, const std::function<void(const DiagSocket&)>& each);

}  // namespace platform
