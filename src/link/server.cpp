// Starting and stopping the client link.
#include <cstdio>
#include <system_error>
#include <thread>

#include "link/server_state.h"
#include "platform/dialog.h"

namespace {

std::thread g_serverThread;

// Releases the listening socket unless the server thread already has.
void CloseListenSocket(SOCKET listening) {
    std::lock_guard lock(g_socketMutex);
    SOCKET expected = listening;
    g_listenSocket.compare_exchange_strong(expected, INVALID_SOCKET);
    Sockets().Close(listening);
}

int FailStart(const char* call, int code, SOCKET listening) {
    ReportSocketError(call, code);
    if (listening != INVALID_SOCKET) CloseListenSocket(listening);
    return -1;
}

// The thread owns the listening socket from here on and closes it as it ends, so that its accept
// never runs on a closed descriptor.
void RunServerThread(CVantrelDlg* window, SOCKET listening) {
    ServerThread(window);
    CloseListenSocket(listening);
}

int StartServerThread(CVantrelDlg* window, SOCKET listening) {
    try {
        g_serverThread = std::thread(RunServerThread, window, listening);
    } catch (const std::system_error& error) {
        return FailStart("pthread_create()", error.code().value(), listening);
    }
    return 0;
}

}  // namespace

int StartServer(const char* listenAddress, std::uint16_t port, CVantrelDlg* window,
                LineHandler handler) {
    if (g_serverThread.joinable()) return -1;  // one server per process: join the last one first
    g_shuttingDown = false;  // the program starts once; tests start again after a join
    platform::SocketApi& sockets = Sockets();
    SOCKET listening = sockets.Socket();
    g_listenSocket = listening;
    if (listening == INVALID_SOCKET) return FailStart("socket()", sockets.LastError(), listening);
    // Without it a restarted Tellgate could not bind while the last client's connection lingers.
    if (sockets.SetReuseAddress(listening) != 0)
        return FailStart("setsockopt()", sockets.LastError(), listening);
    if (sockets.Bind(listening, listenAddress, port) != 0)
        return FailStart("bind()", sockets.LastError(), listening);
    if (sockets.Listen(listening, kListenBacklog) != 0)
        return FailStart("listen()", sockets.LastError(), listening);
    g_lineHandler = handler;
    return StartServerThread(window, listening);
}

// The flag comes first: the woken thread must find it set. The sockets are only shut down here;
// the server thread closes them as it leaves the calls that this wakes.
int StopServer() {
    g_shuttingDown = true;
    WakePausedServer();
    std::lock_guard lock(g_socketMutex);
    SOCKET listening = g_listenSocket.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) Sockets().Shutdown(listening);
    SOCKET client = g_clientSocket.load();
    if (client != INVALID_SOCKET) Sockets().Shutdown(client);
    return 0;
}

void JoinServer() {
    if (g_serverThread.joinable() && g_serverThread.get_id() != std::this_thread::get_id())
        g_serverThread.join();
}

std::uint16_t ServerPort() {
    std::lock_guard lock(g_socketMutex);
    SOCKET listening = g_listenSocket.load();
    return listening == INVALID_SOCKET ? 0 : Sockets().LocalPort(listening);
}

void ReportSocketError(const char* call, int code) {
    char text[92] = {};
    std::snprintf(text, sizeof text, "Call to %s returned error %d!", call, code);
    platform::MessageBoxA(nullptr, text, "socketIndication");
}
