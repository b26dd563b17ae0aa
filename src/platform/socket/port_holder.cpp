#include "platform/socket/port_holder.h"

#include <dirent.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/socket/sock_diag.h"

namespace platform {

namespace {

// Whether a socket bound to `held` keeps `wanted` from being bound: same port, and the same
// address (an IPv4 one given mapped counts as itself) or the unspecified one on either side of
// the family (an IPv6 socket on :: covers IPv4 too, unless it is IPv6 only).
bool Blocks(const Endpoint& held, const Endpoint& wanted) {
    if (held.port != wanted.port) return false;
    const Endpoint h = Unmapped(held), w = Unmapped(wanted);
    auto covers = [](const Endpoint& any, const Endpoint& other) {
        return IsUnspecified(any) && (any.family == other.family || any.family == AF_INET6);
    };
    if (covers(h, w) || covers(w, h)) return true;
    return h == w;
}

// The socket that holds the port: a listening one if any, else any other that a program owns.
std::optional<DiagSocket> FindHolder(const Endpoint& wanted, int* error) {
    std::optional<DiagSocket> holder;
    *error = ENOENT;
    for (int family : {AF_INET, AF_INET6}) {
        int failed = ForEachSocket(family, [&](const DiagSocket& socket) {
            if (socket.inode == 0 || !Blocks(socket.own, wanted)) return;
            if (!holder || (socket.state == TCP_LISTEN && holder->state != TCP_LISTEN))
                holder = socket;
        });
        if (failed == 0) *error = 0;
    }
    return holder;
}

bool IsNumber(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

// Whether one of the process's descriptors is the socket with this inode.
bool HoldsSocket(const std::string& process, const std::string& link) {
    std::string folder = "/proc/" + process + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (fds == nullptr) return false;  // another user's process, or one that has ended
    bool holds = false;
    char target[64];
    while (dirent* entry = readdir(fds)) {
        if (!IsNumber(entry->d_name)) continue;
        std::string path = folder + "/" + entry->d_name;
        ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length > 0 && link.compare(0, std::string::npos, target, length) == 0) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}

std::string UserName(unsigned user) {
    passwd entry;
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return "";
    return found->pw_name;
}

}  // namespace

PortHolder FindPortHolder(const char* address, std::uint16_t port) {
    PortHolder holder;
    Endpoint wanted;
    if (!ParseEndpoint(address, port, &wanted)) {
        holder.error = EINVAL;
        return holder;
    }
    std::optional<DiagSocket> found = FindHolder(wanted, &holder.error);
    if (!found) return holder;
    holder.found = true;
    holder.user = found->user;
    holder.userName = UserName(found->user);
    Process process = ProcessOf(found->inode);
    holder.pid = process.pid;
    holder.program = process.program;
    return holder;
}

Process ProcessOf(unsigned long inode) {
    Process process;
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return process;
    while (dirent* entry = readdir(processes)) {
        if (!IsNumber(entry->d_name) || !HoldsSocket(entry->d_name, link)) continue;
        process.pid = std::atoi(entry->d_name);
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::getline(comm, process.program);
        break;
    }
    closedir(processes);
    return process;
}

}  // namespace platform
