// The server thread: accepts one client at a time, of this user only, from whichever address it
// listens on, and serves it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "link/refusal_log.h"
#include "link/server_state.h"
#include "platform/socket/accept_back_off.h"
#include "platform/status_board.h"

namespace {

// Why the peer may not be served, as the log says it; "" when it may: a program of this user or
// of root, or another host's when the link listens beyond loopback (as the start-up warning
// said).
std::string Refusal(const platform::PeerUser& peer) {
    char notice[160];
    switch (peer.found) {
        case platform::PeerUser::Found::kRemote:
            return "";
        case platform::PeerUser::Found::kUser:
            if (platform::IsTrustedUser(peer.user, Sockets().OwnUser())) return "";
            std::snprintf(notice, sizeof notice, "Refused a client of another user (uid %u).",
                          peer.user);
            break;
        case platform::PeerUser::Found::kGone:
            return "Refused a client: it closed before its user could be checked.";
        case platform::PeerUser::Found::kNoDiagnostics:
            std::snprintf(notice, sizeof notice,
                          "Refused a client: the kernel cannot say which user it runs as (socket "
                          "diagnostics error %d).",
                          peer.error);
            break;
        case platform::PeerUser::Found::kUnknown:
            std::snprintf(notice, sizeof notice,
                          "Refused a client: its user could not be looked up (error %d).",
                          peer.error);
            break;
    }
    return notice;
}

void Tell(CVantrelDlg* window, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Notice(window, line.c_str());
}

// A client that may be served, and its user as found.
struct Accepted {
    SOCKET socket = INVALID_SOCKET;
    platform::PeerUser peer;
};

// Takes a waiting connection from one of the listeners that are ready, the one after the last
// taken first; INVALID_SOCKET when none was there (or on a failure, whose code is in *error).
SOCKET TakeOne(Listeners& listeners, const std::vector<platform::Waited>& waited, int* error) {
    const std::size_t count = waited.size();
    for (std::size_t turn = 0; turn < count; ++turn) {
        const std::size_t i = (listeners.nextFirst + turn) % count;
        if ((waited[i].ready & platform::kReadable) == 0) continue;
        SOCKET client = Sockets().Accept(waited[i].socket);
        if (client == INVALID_SOCKET) {
            *error = Sockets().LastError();
            if (*error == EAGAIN) continue;  // it went before it was taken
            return INVALID_SOCKET;
        }
        listeners.nextFirst = i + 1;
        return client;
    }
    *error = EAGAIN;
    return INVALID_SOCKET;
}

std::vector<platform::Waited> ListeningSockets(const Listeners& listeners) {
    std::vector<platform::Waited> waited;
    for (const Listener& listener : listeners.each)
        if (listener.listening) waited.push_back({listener.socket, platform::kReadable, 0});
    return waited;
}

// Waits for the next client that may be served, through the failures that pass, trying the
// ports that others hold meanwhile; INVALID_SOCKET when stopped or on a lasting failure, whose
// code is then in *error (0 when no listener is left).
Accepted AcceptClient(CVantrelDlg* window, Listeners& listeners, RefusalLog& refusals, int* error) {
    platform::AcceptBackOff backOff;
    for (;;) {
        if (g_shuttingDown) return {};
        Tell(window, refusals.Due(Clock::now()));
        if (!RetryPorts(window, listeners)) {
            *error = 0;
            return {};
        }
        std::vector<platform::Waited> waited = ListeningSockets(listeners);
        int timeoutMs = MillisecondsUntilRetry(listeners);
        if (Clock::time_point due = refusals.NextDue(); due != Clock::time_point::max()) {
            const int dueMs = platform::MillisecondsUntil(due);
            timeoutMs = timeoutMs < 0 ? dueMs : std::min(timeoutMs, dueMs);
        }
        if (Sockets().WaitAny(waited.data(), waited.size(), timeoutMs) == SOCKET_ERROR) {
            *error = Sockets().LastError();
            return {};
        }
        SOCKET client = TakeOne(listeners, waited, error);
        if (client != INVALID_SOCKET) {
            backOff.Reset();
            platform::PeerUser peer = Sockets().LookUpPeerUser(client);
            std::string refusal = Refusal(peer);
            if (refusal.empty()) return {client, peer};
            Tell(window, refusals.Refused(refusal, Clock::now()));
            Sockets().Close(client);
            continue;
        }
        if (*error == EAGAIN) continue;
        if (g_shuttingDown) return {};
        switch (platform::ClassifyAcceptError(*error)) {
            case platform::AcceptFailure::kRetryNow:
                break;
            case platform::AcceptFailure::kRetryLater:
                if (!PauseUnlessStopping(backOff.NextPauseMs())) return {};
                break;
            case platform::AcceptFailure::kLasting:
                return {};
        }
    }
}

// Makes the accepted socket the current client, with nothing queued and nothing owed; false (and
// it is closed) when a shutdown has begun, which would otherwise have missed it.
bool InstallClient(SOCKET socket) {
    {
        std::lock_guard lock(ClientLock());
        if (!g_shuttingDown) {
            ClientState& client = Client();
            client.socket = socket;
            ++client.number;
            client.outgoing.Clear();
            client.overflowed = client.failed = client.inputEnded = false;
            client.repliesOwed = 0;
            return true;
        }
    }
    Sockets().Close(socket);
    return false;
}

// Ends the current client: from here on sends find no client, and its descriptor is closed.
void DropClient() {
    SOCKET socket;
    {
        std::lock_guard lock(ClientLock());
        ClientState& client = Client();
        socket = client.socket;
        client.socket = INVALID_SOCKET;
        client.outgoing.Clear();
    }
    Sockets().Close(socket);
}

// "java (pid 4242)": the program behind the client's socket, found as a port's holder is (it
// reads every process's descriptors: only for a client that has shown it is no web page).
std::string ProgramOf(const platform::PeerUser& peer) {
    if (peer.found != platform::PeerUser::Found::kUser || peer.inode == 0) return "";
    platform::Process process = Sockets().ProcessOf(peer.inode);
    if (process.pid == 0) return "";
    return process.program + " (pid " + std::to_string(process.pid) + ")";
}

}  // namespace

bool WaitUntilOneListens(CVantrelDlg* window, Listeners& listeners) {
    auto listening = [&] {
        return std::any_of(listeners.each.begin(), listeners.each.end(),
                           [](const Listener& listener) { return listener.listening; });
    };
    while (!listening()) {
        if (!RetryPorts(window, listeners)) return false;
        if (!listening() && !PauseUnlessStopping(std::max(0, MillisecondsUntilRetry(listeners))))
            return false;
    }
    return true;
}

int ServerThread(CVantrelDlg* window, Listeners& listeners) {
    RefusalLog refusals;
    for (;;) {
        if (g_shuttingDown) return 0;
        Deliver(window, kWaitingLine);
        int error = 0;
        Accepted accepted = AcceptClient(window, listeners, refusals, &error);
        if (accepted.socket == INVALID_SOCKET) {
            if (g_shuttingDown) return 0;
            if (error != 0) ReportSocketError("accept()", error);
            return -1;
        }
        if (!InstallClient(accepted.socket)) return 0;
        // The greeting goes at once, before anything is read; the rest of the connect waits until
        // the client has shown it is no web page.
        SendText(kGreeting);
        ClientEnd end = ServeClient(window, listeners, accepted.peer);
        DropClient();  // first: the notice may have to wait for the UI thread
        platform::Status().ClearClient();
        if (end == ClientEnd::kStuck) Notice(window, kDroppedNotice);
        if (end == ClientEnd::kWebRequest) Notice(window, kWebRequestNotice);
    }
}

void ClientConnected(CVantrelDlg* window, const platform::PeerUser& peer) {
    platform::Status().SetClient(ProgramOf(peer));
    ClientHandler handler = g_connectHandler.load();
    if (handler != nullptr) handler(window);
}
