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

// With port 0 both loopbacks need one free port: another program may hold the one the system
// picked for 127.0.0.1 on ::1, so the pick is made again, this many times at most.
constexpr int kMostPortPicks = 20;

// Whether the failure says the system has no IPv6 (a kernel booted without it, or IPv6 switched
// off on loopback): then both loopbacks are 127.0.0.1 alone, which is no fault.
bool NoIpv6(int code) { return code == EAFNOSUPPORT || code == EADDRNOTAVAIL; }

enum class Opened { kListening, kHeld, kNoIpv6, kFailed };

// A socket for the listener, bound and listening if it can be: kHeld when another program holds
// the port (the listener keeps its socket, to try again), else reported and closed.
Opened Open(Listener& listener, std::uint16_t port, bool ipv6MayLack) {
    platform::SocketApi& sockets = Sockets();
    const char* address = listener.address.c_str();
    auto failed = [&](const char* call) {
        const int code = sockets.LastError();
        if (std::strcmp(call, "bind()") == 0 && code == EADDRINUSE) return Opened::kHeld;
        if (listener.socket != INVALID_SOCKET) sockets.Close(listener.socket);
        listener.socket = INVALID_SOCKET;
        if (ipv6MayLack && NoIpv6(code)) return Opened::kNoIpv6;
        ReportSocketError(call, code);
        return Opened::kFailed;
    };
    listener.socket = sockets.Socket(address);
    if (listener.socket == INVALID_SOCKET) return failed("socket()");
    // Without it a restarted Tellgate could not bind while the last client's connection lingers.
    if (sockets.SetReuseAddress(listener.socket) != 0) return failed("setsockopt()");
    const char* call = nullptr;
    if (BindAndListen(listener, port, &call) != 0) return failed(call);
    return Opened::kListening;
}

void CloseAll(Listeners& listeners) {
    for (Listener& listener : listeners.each)
        if (listener.socket != INVALID_SOCKET) Sockets().Close(listener.socket);
}

// Opens a listener for each of the addresses; those that failed otherwise than by a port in use
// are reported and left out. With port 0 the first one's port is taken for all.
Listeners OpenListeners(const std::vector<std::string>& addresses, std::uint16_t port) {
    const bool both = addresses.size() > 1;
    for (int pick = 1;; ++pick) {
        Listeners listeners;
        listeners.port = port;
        bool heldAfterPick = false;
        for (const std::string& address : addresses) {
            Listener listener;
            listener.address = address;
            // Only the IPv6 one of both loopbacks may be missing without a fault.
            Opened opened = Open(listener, listeners.port, both && address != addresses.front());
            if (opened == Opened::kNoIpv6 || opened == Opened::kFailed) continue;
            listener.listening = opened == Opened::kListening;
            if (listener.listening && listeners.port == 0)
                listeners.port = Sockets().LocalPort(listener.socket);
            heldAfterPick = heldAfterPick || (port == 0 && opened == Opened::kHeld);
            listeners.each.push_back(listener);
        }
        if (!heldAfterPick || pick == kMostPortPicks) return listeners;
        CloseAll(listeners);
    }
}

// Where it listens (the port the system picked) and what listening beyond loopback lets in: said
// by StartServer's caller when a listener listens at once (the window's start-up, whose lines it
// follows), else by the server thread once one does.
void Announce(CVantrelDlg* window, Listeners& listeners, const std::string& address,
              std::uint16_t askedPort) {
    for (Listener& listener : listeners.each)
        if (listener.listening) NowListening(window, listeners, listener, askedPort == 0);
    if (!platform::IsLoopbackAddress(address.c_str())) {
        std::string warning = "Warning: listening on " +
                              platform::HostAndPort(address, listeners.port) +
                              ": every host that reaches this port can bind shortcuts.";
        Notice(window, warning.c_str());
    }
}

bool AnyListening(const Listeners& listeners) {
    for (const Listener& listener : listeners.each)
        if (listener.listening) return true;
    return false;
}

// A kernel that cannot tell a client's user: said once the link listens, after where.
void CheckPeerLookUp(CVantrelDlg* window, const Listeners& listeners) {
    SOCKET any = listeners.each.front().socket;
    for (const Listener& listener : listeners.each)
        if (listener.listening) any = listener.socket;
    if (int error = Sockets().CheckPeerLookUp(any); error != 0) {
        char notice[320];
        std::snprintf(notice, sizeof notice,
                      "The kernel cannot say which user a client runs as: its socket diagnostics "
                      "fail (error %d), so every client of this machine is refused. Load them "
                      "as root with \"modprobe tcp_diag\" (it brings inet_diag).",
                      error);
        Notice(window, notice);
    }
}

// The thread owns the listening sockets from here on and closes them as it ends, so that its
// accept never runs on a closed descriptor.
void RunServerThread(CVantrelDlg* window, Listeners listeners, std::string address,
                     std::uint16_t askedPort, bool announced) {
    if (WaitUntilOneListens(window, listeners)) {
        if (!announced) Announce(window, listeners, address, askedPort);
        CheckPeerLookUp(window, listeners);
        ServerThread(window, listeners);
    }
    CloseListeners(listeners);
}

}  // namespace

int StartServer(const char* listenAddress, std::uint16_t port, CVantrelDlg* window,
                LineHandler handler, LineHandler notices, ClientHandler connected) {
    if (ServerThreadObject().joinable()) return -1;  // one server per process: join the last one
    g_shuttingDown = false;  // the program starts once; tests start again after a join
    {
        std::lock_guard lock(ClientLock());
        Client().askedBy.clear();
    }
    Listeners listeners = OpenListeners(platform::NumericAddresses(listenAddress), port);
    if (listeners.each.empty()) return -1;
    for (const Listener& listener : listeners.each)
        if (listener.listening) g_listenPort = listeners.port;
    g_lineHandler = handler;
    g_noticeHandler = notices;
    g_connectHandler = connected;
    // Said here, in the caller's order of lines, rather than handed over by the thread.
    const bool announced = AnyListening(listeners);
    if (announced) Announce(window, listeners, listenAddress, port);
    try {
        ServerThreadObject() = std::thread(RunServerThread, window, listeners,
                                           std::string(listenAddress), port, announced);
    } catch (const std::system_error& error) {
        CloseAll(listeners);
        ReportSocketError("pthread_create()", error.code().value());
        return -1;
    }
    return 0;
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

std::uint16_t ServerPort() { return g_listenPort.load(); }

std::string SocketErrorText(const char* call, int code) {
    char text[92] = {};
    std::snprintf(text, sizeof text, "Call to %s returned error %d!", call, code);
    return text;
}

void ReportSocketError(const char* call, int code) {
    platform::MessageBoxA(nullptr, SocketErrorText(call, code), "socketIndication");
}
