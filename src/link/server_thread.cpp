// The server thread: accepts one client at a time, of this user only, and serves it.
#include <algorithm>
#include <cstdio>

#include "link/server_state.h"
#include "platform/socket/accept_back_off.h"
#include "platform/status_board.h"

namespace {

// Whether the peer may be served: a program of this user or of root, or another host's when the
// link listens beyond loopback (as the start-up warning said). Else it is noticed, and refused.
bool PeerAllowed(CVantrelDlg* window, SOCKET client) {
    platform::PeerUser peer = Sockets().LookUpPeerUser(client);
    char notice[128];
    switch (peer.found) {
        case platform::PeerUser::Found::kRemote:
            return true;
        case platform::PeerUser::Found::kUser:
            if (platform::IsTrustedUser(peer.user, Sockets().OwnUser())) return true;
            std::snprintf(notice, sizeof notice, "Refused a client of another user (uid %u).",
                          peer.user);
            break;
        case platform::PeerUser::Found::kGone:
            std::snprintf(notice, sizeof notice,
                          "Refused a client: it closed before its user could be checked.");
            break;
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
    Notice(window, notice);
    return false;
}

// Waits for the next client that may be served, through the failures that pass; INVALID_SOCKET
// when stopped or on a lasting failure, whose code is then in *error.
SOCKET AcceptClient(CVantrelDlg* window, SOCKET listening, int* error) {
    platform::AcceptBackOff backOff;
    for (;;) {
        if (g_shuttingDown) return INVALID_SOCKET;
        int ready = Sockets().Wait(listening, platform::kReadable, -1);
        if (ready == SOCKET_ERROR) {
            *error = Sockets().LastError();
            return INVALID_SOCKET;
        }
        if ((ready & platform::kReadable) == 0) continue;
        SOCKET client = Sockets().Accept(listening);
        if (client != INVALID_SOCKET) {
            backOff.Reset();
            if (PeerAllowed(window, client)) return client;
            Sockets().Close(client);
            continue;
        }
        *error = Sockets().LastError();
        if (g_shuttingDown) return INVALID_SOCKET;
        switch (platform::ClassifyAcceptError(*error)) {
            case platform::AcceptFailure::kRetryNow:
                break;
            case platform::AcceptFailure::kRetryLater:
                if (!PauseUnlessStopping(backOff.NextPauseMs())) return INVALID_SOCKET;
                break;
            case platform::AcceptFailure::kLasting:
                return INVALID_SOCKET;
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

}  // namespace

int ServerThread(CVantrelDlg* window) {
    for (;;) {
        SOCKET listening = g_listenSocket.load();
        if (listening == INVALID_SOCKET || g_shuttingDown) return 0;
        Deliver(window, kWaitingLine);
        int error = 0;
        SOCKET client = AcceptClient(window, listening, &error);
        if (client == INVALID_SOCKET) {
            if (g_shuttingDown) return 0;
            ReportSocketError("accept()", error);
            return -1;
        }
        if (!InstallClient(client)) return 0;
        platform::Status().SetClientConnected(true);
        Deliver(window, kLoginWord);
        ClientEnd end = ServeClient(window);
        DropClient();  // first: the notice may have to wait for the UI thread
        platform::Status().SetClientConnected(false);
        if (end == ClientEnd::kStuck) Notice(window, kDroppedNotice);
        if (end == ClientEnd::kWebRequest) Notice(window, kWebRequestNotice);
    }
}
