#include "link/server_state.h"

#include <chrono>
#include <condition_variable>

std::atomic<SOCKET> g_listenSocket{INVALID_SOCKET};
std::atomic<SOCKET> g_clientSocket{INVALID_SOCKET};
std::atomic<bool> g_shuttingDown{false};
std::atomic<LineHandler> g_lineHandler{nullptr};

std::mutex g_sendMutex;
std::mutex g_socketMutex;

namespace {
std::atomic<platform::SocketApi*> g_sockets{nullptr};
std::mutex g_pauseMutex;
std::condition_variable g_pauseEnded;
}  // namespace

platform::SocketApi& Sockets() {
    platform::SocketApi* sockets = g_sockets.load();
    return sockets != nullptr ? *sockets : platform::SystemSockets();
}

void UseSocketApi(platform::SocketApi* sockets) { g_sockets = sockets; }

bool PauseUnlessStopping(int milliseconds) {
    std::unique_lock lock(g_pauseMutex);
    return !g_pauseEnded.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [] { return g_shuttingDown.load(); });
}

void WakePausedServer() {
    // Taking the lock orders the flag before a waiter's test of it, so the wake is never missed.
    { std::lock_guard lock(g_pauseMutex); }
    g_pauseEnded.notify_all();
}
