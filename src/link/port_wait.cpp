// Waiting for the port when another program holds it: that program receives what a client sends
// meanwhile, so the log names it, and Tellgate takes the port as soon as it is free.
#include <cerrno>
#include <cstdio>
#include <string>

#include "link/server_state.h"
#include "platform/socket/listen_address.h"

std::atomic<int> g_portRetryMs{kPortRetryMs};

namespace {

constexpr int kTriesPerHolderLookUp = 15;

std::string Holder(const platform::PortHolder& holder) {
    if (!holder.found && holder.error == ENOENT)
        return "another program (the kernel's socket diagnostics, which would name it, do not "
               "answer)";
    if (!holder.found) return "another program";
    std::string user = holder.userName.empty()
                           ? "uid " + std::to_string(holder.user)
                           : holder.userName + " (uid " + std::to_string(holder.user) + ")";
    if (holder.pid == 0) return "a program of user " + user;
    return holder.program + " (pid " + std::to_string(holder.pid) + ") of user " + user;
}

void TellHolder(CVantrelDlg* window, const std::string& where, const std::string& holder) {
    std::string notice = "The port " + where + " is in use by " + holder +
                         ": a client that connects now reaches that program, not Tellgate. "
                         "Tellgate listens there as soon as it is free.";
    Notice(window, notice.c_str());
}

}  // namespace

bool WaitForPort(CVantrelDlg* window, SOCKET listening, const std::string& address,
                 std::uint16_t port) {
    const std::string where = platform::HostAndPort(address, port);
    std::string told;
    for (int tries = 0;; ++tries) {
        // Looking for the holder reads every process's descriptors: now and then is enough to
        // notice another program taking the port over.
        if (tries % kTriesPerHolderLookUp == 0) {
            std::string holder = Holder(Sockets().FindPortHolder(address.c_str(), port));
            if (holder != told) TellHolder(window, where, holder);
            told = holder;
        }
        if (!PauseUnlessStopping(g_portRetryMs)) return false;
        if (Sockets().Bind(listening, address.c_str(), port) == 0) break;
        if (int code = Sockets().LastError(); code != EADDRINUSE) {
            ReportSocketError("bind()", code);
            return false;
        }
    }
    if (Sockets().Listen(listening, kListenBacklog) != 0) {
        ReportSocketError("listen()", Sockets().LastError());
        return false;
    }
    Notice(window, ("Listening on " + where + ".").c_str());
    return true;
}
