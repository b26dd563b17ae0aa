// Starting and stopping the client link.
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "link/server_state.h"
#include "platform/dialog.h"

namespace {

// Never destroyed, so that no exit, however it comes (a library's exit() included), finds a
// thread object still joinable: that would end the process in std::terminate.
std::thread& ServerThreadObject() {
    static auto* thread = new std::thread;
    return *thread;
}

// Releases the listening socket unless the server thread already has.
void CloseListenSocket(SOCKET listening) {
    std::lock_guard lock(g_listenMutex);
    SOCKET expected = listening;
    g_listenSocket.compare_exchange_strong(expected, INVALID_SOCKET);
    Sockets().Close(listening);
}

int FailStart(const char* call, int code, SOCKET listening) {
    ReportSocketError(call, code);
    if (listening != INVALID_SOCKET) CloseListenSocket(listening);
    return -1;
}

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

// The notices that follow the start-up lines (the thread's first log write waits for the loop):
// the port the system picked, and what listening beyond loopback lets in.
void Announce(CVantrelDlg* window, const std::string& address, std::uint16_t askedPort,
              std::uint16_t port) {
    char notice[160];
    if (askedPort == 0) {
        std::snprintf(notice, sizeof notice, "Listening on %s:%u.", address.c_str(), port);
        Notice(window, notice);
    }
    if (!IsLoopback(address)) {
        std::snprintf(notice, sizeof notice,
                      "Warning: listening on %s:%u: every host that reaches this port can bind "
                      "shortcuts.",
                      address.c_str(), port);
        Notice(window, notice);
    }
}

// The thread owns the listening socket from here on and closes it as it ends, so that its accept
// never runs on a closed descriptor.
void RunServerThread(CVantrelDlg* window, SOCKET listening, std::string address,
                     std::uint16_t askedPort) {
    Announce(window, address, askedPort, Sockets().LocalPort(listening));
    ServerThread(window);
    CloseListenSocket(listening);
}

int StartServerThread(CVantrelDlg* window, SOCKET listening, const char* address,
                      std::uint16_t port) {
    try {
        ServerThreadObject() = std::thread(RunServerThread, window, listening, address, port);
    } catch (const std::system_error& error) {
        return FailStart("pthread_create()", error.code().value(), listening);
    }
    return 0;
}

}  // namespace

int StartServer(const char* listenAddress, std::uint16_t port, CVantrelDlg* window,
                LineHandler handler, LineHandler notices) {
    if (ServerThreadObject().joinable()) return -1;  // one server per process: join the last one
    g_shuttingDown = false;  // the program starts once; tests start again after a join
    {
        std::lock_guard lock(ClientLock());
        Client().askedBy.clear();
    }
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
    g_noticeHandler = notices;
    return StartServerThread(window, listening, listenAddress, port);
}

// The flag comes first: the woken thread must find it set. The thread closes the sockets itself.
int StopServer() {
    g_shuttingDown = true;
    Sockets().Wake();
    return 0;
}

void JoinServer() {
    std::thread& thread = ServerThreadObject();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

std::uint16_t ServerPort() {
    std::lock_guard lock(g_listenMutex);
    SOCKET listening = g_listenSocket.load();
    return listening == INVALID_SOCKET ? 0 : Sockets().LocalPort(listening);
}

void ReportSocketError(const char* call, int code) {
    char text[92] = {};
    std::snprintf(text, sizeof text, "Call to %s returned error %d!", call, code);
    platform::MessageBoxA(nullptr, text, "socketIndication");
}
