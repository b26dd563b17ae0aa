// The addresses the link listens on, and waiting for a port that another program holds: that
// program receives what a client sends meanwhile, so the log names it, and Tellgate takes the
// port as soon as it is free, serving on its other addresses meanwhile.
#include <cerrno>
#include <cstring>
#include <string>

#include "link/server_state.h"
#include "platform/dialog.h"
#include "platform/socket/listen_address.h"
#include "platform/status_board.h"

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

std::string HolderNotice(const std::string& where, const std::string& holder) {
    return "The port " + where + " is in use by " + holder +
           ": a client that connects now reaches that program, not Tellgate. Tellgate listens "
           "there as soon as it is free.";
}

// The box of a port in use, as ever, with the log's words below, unless the box is printed
// where the log is (headless), which says them next: it does not wait to be closed, for Tellgate
// must take the port the moment it is free, clicked or not.
void ShowPortBox(const std::string& notice) {
    std::string text = SocketErrorText("bind()", EADDRINUSE);
    if (!platform::BoxesBesideTheLog()) text += "\n\n" + notice;
    platform::MessageBoxNoWait(nullptr, text, "socketIndication");
}

std::string ListeningText(const Listeners& listeners) {
    std::string text;
    for (const Listener& listener : listeners.each) {
        if (!listener.listening) continue;
        if (!text.empty()) text += " and ";
        text += platform::HostAndPort(listener.address, listeners.port);
    }
    return text;
}

enum class Try { kListening, kHeld, kFailed };

Try TryToListen(Listeners& listeners, Listener& listener) {
    const char* call = nullptr;
    const int code = BindAndListen(listener, listeners.port, &call);
    if (code == 0) return Try::kListening;
    if (code == EADDRINUSE && std::strcmp(call, "bind()") == 0) return Try::kHeld;
    ReportSocketError(call, code);
    return Try::kFailed;
}

}  // namespace

int BindAndListen(const Listener& listener, std::uint16_t port, const char** call) {
    *call = "bind()";
    if (Sockets().Bind(listener.socket, listener.address.c_str(), port) != 0)
        return Sockets().LastError();
    *call = "listen()";
    if (Sockets().Listen(listener.socket, kListenBacklog) != 0) return Sockets().LastError();
    return 0;
}

void NowListening(CVantrelDlg* window, Listeners& listeners, Listener& listener, bool tell) {
    listener.listening = true;
    g_listenPort = listeners.port;
    const std::string where = platform::HostAndPort(listener.address, listeners.port);
    if (tell && !listener.told) Notice(window, ("Listening on " + where + ".").c_str());
    listener.told = listener.told || tell;
    platform::Status().SetListening(ListeningText(listeners));
}

bool RetryPorts(CVantrelDlg* window, Listeners& listeners) {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < listeners.each.size();) {
        Listener& listener = listeners.each[i];
        if (listener.listening || now < listener.retryAt) {
            ++i;
            continue;
        }
        const std::string where = platform::HostAndPort(listener.address, listeners.port);
        // Looking for the holder reads every process's descriptors: now and then is enough to
        // notice another program taking the port over.
        if (listener.tries % kTriesPerHolderLookUp == 0) {
            std::string holder =
                Holder(Sockets().FindPortHolder(listener.address.c_str(), listeners.port));
            if (holder != listener.holderTold) {
                const std::string notice = HolderNotice(where, holder);
                if (listener.tries == 0) ShowPortBox(notice);
                Notice(window, notice.c_str());
            }
            listener.holderTold = holder;
        }
        // The first try is the failed bind of the start: the next comes after a pause.
        Try tried = listener.tries++ == 0 ? Try::kHeld : TryToListen(listeners, listener);
        if (tried == Try::kListening) {
            NowListening(window, listeners, listener, true);
        } else if (tried == Try::kHeld) {
            listener.retryAt = now + std::chrono::milliseconds(g_portRetryMs.load());
            ++i;
            continue;
        } else {
            Sockets().Close(listener.socket);
            listeners.each.erase(listeners.each.begin() + static_cast<long>(i));
            continue;
        }
        ++i;
    }
    return !listeners.each.empty();
}

int MillisecondsUntilRetry(const Listeners& listeners) {
    int soonest = -1;
    for (const Listener& listener : listeners.each) {
        if (listener.listening) continue;
        int ms = platform::MillisecondsUntil(listener.retryAt);
        if (soonest < 0 || ms < soonest) soonest = ms;
    }
    return soonest;
}

void CloseListeners(Listeners& listeners) {
    g_listenPort = 0;
    for (Listener& listener : listeners.each) Sockets().Close(listener.socket);
    listeners.each.clear();
    platform::Status().SetListening("");
}
