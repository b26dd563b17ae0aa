#include "link/server_state.h"

#include <chrono>

std::atomic<bool> g_shuttingDown{false};
std::atomic<LineHandler> g_lineHandler{nullptr};
std::atomic<LineHandler> g_noticeHandler{nullptr};
std::atomic<ClientHandler> g_connectHandler{nullptr};
std::atomic<std::uint16_t> g_listenPort{0};

namespace {
std::atomic<platform::SocketApi*> g_sockets{nullptr};
}  // namespace

// Never destroyed: a server thread that still runs while the process exits must find it whole.
FairMutex& ClientLock() {
    static auto* lock = new FairMutex;
    return *lock;
}

ClientState& Client() {
    static auto* client = new ClientState;
    return *client;
}

SOCKET CurrentClient() {
    // The lock covers only this read, so the client may change once the number is returned.
    std::lock_guard lock(ClientLock());
    return Client().socket;
}

void Deliver(CVantrelDlg* window, const char* line) {
    // Loaded once, so the null check and the call use the same pointer.
    LineHandler handler = g_lineHandler.load();
    if (handler != nullptr) handler(window, line);
}

void Notice(CVantrelDlg* window, const char* line) {
    LineHandler handler = g_noticeHandler.load();
    if (handler != nullptr) handler(window, line);
}

platform::SocketApi& Sockets() {
    platform::SocketApi* sockets = g_sockets.load();
    return sockets != nullptr ? *sockets : platform::SystemSockets();
}

void UseSocketApi(platform::SocketApi* sockets) { g_sockets = sockets; }

bool PauseUnlessStopping(int milliseconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (g_shuttingDown) return false;
        if (Clock::now() >= until) return true;
        Sockets().Wait(INVALID_SOCKET, 0, platform::MillisecondsUntil(until));
    }
}
