// The server thread: accepts one client at a time and hands its lines to the line handler.
#include <algorithm>

#include "link/server_state.h"
#include "platform/status_board.h"

namespace {

constexpr int kFirstPauseMs = 10;
constexpr int kLongestPauseMs = 1000;

void Deliver(CVantrelDlg* window, const char* line) {
    LineHandler handler = g_lineHandler.load();
    if (handler != nullptr) handler(window, line);
}

// Waits for the next client through the failures that pass; INVALID_SOCKET when stopped or on a
// lasting failure, whose code is then in *error.
SOCKET AcceptClient(SOCKET listening, int* error) {
    int pauseMs = kFirstPauseMs;
    for (;;) {
        SOCKET client = Sockets().Accept(listening);
        if (client != INVALID_SOCKET) return client;
        *error = Sockets().LastError();
        if (g_shuttingDown) return INVALID_SOCKET;
        switch (platform::ClassifyAcceptError(*error)) {
            case platform::AcceptFailure::kRetryNow:
                break;
            case platform::AcceptFailure::kRetryLater:
                if (!PauseUnlessStopping(pauseMs)) return INVALID_SOCKET;
                pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
                break;
            case platform::AcceptFailure::kLasting:
                return INVALID_SOCKET;
        }
    }
}

// Makes the accepted socket the current client; false (and it is closed) when a shutdown has
// begun, which would otherwise have missed it.
bool InstallClient(SOCKET client) {
    std::scoped_lock lock(g_sendMutex, g_socketMutex);
    if (!g_shuttingDown) {
        g_clientSocket = client;
        return true;
    }
    Sockets().Close(client);
    return false;
}

// Closes the ended client's socket at once. The shutdown first wakes a send blocked on it, which
// holds the send lock.
void DropClient() {
    SOCKET client = g_clientSocket.load();
    Sockets().Shutdown(client);
    std::scoped_lock lock(g_sendMutex, g_socketMutex);
    g_clientSocket = INVALID_SOCKET;
    Sockets().Close(client);
}

}  // namespace

int ServerThread(CVantrelDlg* window) {
    char buffer[kReceiveBufferSize];
    for (;;) {
        SOCKET listening = g_listenSocket.load();
        if (listening == INVALID_SOCKET) return 0;
        Deliver(window, kWaitingLine);
        int error = 0;
        SOCKET client = AcceptClient(listening, &error);
        if (client == INVALID_SOCKET) {
            if (g_shuttingDown) return 0;
            ReportSocketError("accept()", error);
            return -1;
        }
        if (!InstallClient(client)) return 0;
        platform::Status().SetClientConnected(true);
        Deliver(window, kLoginWord);
        while (ReceiveLine(sizeof buffer, buffer) >= 0) Deliver(window, buffer);
        DropClient();
        platform::Status().SetClientConnected(false);
    }
}

int ReceiveLine(int capacity, char* buffer) {
    if (capacity <= 1) {
        if (capacity == 1) buffer[0] = '\0';
        return 0;
    }
    int stored = 0;
    do {
        long result = Sockets().Receive(g_clientSocket.load(), buffer + stored, 1);
        if (result < 0) return static_cast<int>(result);
        if (result == 0) return -1;
        ++stored;
    } while (buffer[stored - 1] != '\n' && stored < capacity - 1);
    buffer[stored] = '\0';
    return stored;
}
