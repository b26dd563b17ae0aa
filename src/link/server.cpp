// Starting and stopping the client link.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "link/server_state.h"
#include "platform/dialog.h"
#include "platform/socket/listen_address.h"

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

// The notices that follow the start-up lines (the thread's first log write waits for the loop):
// the port the system picked, what listening beyond loopback lets in, and a kernel that cannot
// tell a client's user.
void Announce(CVantrelDlg* window, SOCKET listening, const std::string& address,
              std::uint16_t askedPort) {
    const std::string where = platform::HostAndPort(address, Sockets().LocalPort(listening));
    if (askedPort == 0) Notice(window, ("Listening on " + where + ".").c_str());
    if (!platform::IsLoopbackAddress(address.c_str())) {
        std::string warning = "Warning: listening on " + where +
                              ": every host that reaches this port can bind shortcuts.";
        Notice(window, warning.c_str());
    }
    if (int error = Sockets().CheckPeerLookUp(listening); error != 0) {
        char notice[320];
        std::snprintf(notice, sizeof notice,
                      "The kernel cannot say which user a client runs as: its socket diagnostics "
                      "fail (error %d), so every client of this machine is refused. Load them "
                      "as root with \"modprobe tcp_diag\" (it brings inet_diag).",
                      error);
        Notice(window, notice);
    }
}

// The thread owns the listening socket from here on and closes it as it ends, so that its accept
// never runs on a closed descriptor. A port that another program held is waited for first.
void RunServerThread(CVantrelDlg* window, SOCKET listening, std::string address,
                     std::uint16_t askedPort, bool listeningAlready) {
    if (listeningAlready || WaitForPort(window, listening, address, askedPort)) {
        Announce(window, listening, address, askedPort);
        ServerThread(window);
    }
    CloseListenSocket(listening);
}

int StartServerThread(CVantrelDlg* window, SOCKET listening, const char* address,
                      std::uint16_t port, bool listeningAlready) {
    try {
        ServerThreadObject() =
            std::thread(RunServerThread, window, listening, address, port, listeningAlready);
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
    SOCKET listening = sockets.Socket(listenAddress);
    g_listenSocket = listening;
    if (listening == INVALID_SOCKET) return FailStart("socket()", sockets.LastError(), listening);
    // Without it a restarted Tellgate could not bind while the last client's connection lingers.
    if (sockets.SetReuseAddress(listening) != 0)
        return FailStart("setsockopt()", sockets.LastError(), listening);
    bool listeningAlready = true;
    if (sockets.Bind(listening, listenAddress, port) != 0) {
        const int code = sockets.LastError();
        if (code != EADDRINUSE) return FailStart("bind()", code, listening);
        // The box as ever; then the server thread names the port's holder and waits for it.
        ReportSocketError("bind()", code);
        listeningAlready = false;
    } else if (sockets.Listen(listening, kListenBacklog) != 0) {
        return FailStart("listen()", sockets.LastError(), listening);
    }
    g_lineHandler = handler;
    g_noticeHandler = notices;
    return StartServerThread(window, listening, listenAddress, port, listeningAlready);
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

bool ClientConnected() { return CurrentClient() != INVALID_SOCKET; }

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
