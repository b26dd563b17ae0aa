// The client link's process-wide state and the pieces of the server that its tests reach.
//
// Descriptor lifetimes: the server thread alone closes sockets, the client's once its connection
// has ended and the listening ones as it ends. The client's socket number and everything that
// waits for it change only under the client lock, which no holder keeps across a call that can
// wait (all socket calls return at once). So no send can reach a descriptor number after its
// close (the system reuses numbers at once), and the UI thread never waits for the server thread:
// the server thread may itself be waiting for the UI thread, in a log write of the line handler.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "link/fair_mutex.h"
#include "link/outgoing_buffer.h"
#include "link/server.h"
#include "platform/socket/socket_api.h"

extern std::atomic<bool> g_shuttingDown;
extern std::atomic<LineHandler> g_lineHandler;
extern std::atomic<LineHandler> g_noticeHandler;
extern std::atomic<ClientHandler> g_connectHandler;
// The port the link listens on once a listening socket has it; 0 before and after.
extern std::atomic<std::uint16_t> g_listenPort;

using Clock = std::chrono::steady_clock;

// One address the link listens on: its socket, and while another program holds the port there,
// when it is tried again. Owned by the server thread once it runs.
struct Listener {
    std::string address;  // numeric
    SOCKET socket = INVALID_SOCKET;
    bool listening = false;
    bool told = false;  // the log has said "Listening on" for it
    Clock::time_point retryAt{};
    int tries = 0;           // binds tried while the port was held
    std::string holderTold;  // the holder the log named last
};
struct Listeners {
    std::vector<Listener> each;
    std::uint16_t port = 0;     // the one asked for, or the one the system picked
    std::size_t nextFirst = 0;  // which listener's waiting client is taken first next time
};

// The current client and what waits to go to it; all of it under ClientLock().
struct ClientState {
    SOCKET socket = INVALID_SOCKET;
    std::uint64_t number = 0;  // counts the clients served, so a reply finds the one that asked
    OutgoingBuffer outgoing{kOutgoingLimit};
    bool overflowed = false;  // a text did not fit: the client stopped reading, and is dropped
    bool failed = false;      // a send failed: the connection has ended
    bool inputEnded = false;  // the client closed its sending side
    int repliesOwed = 0;
    // The number of the client behind each request not yet answered, oldest first, across
    // clients: the UI thread answers in that order, and drops the answers owed to clients gone.
    std::deque<std::uint64_t> askedBy;
};
FairMutex& ClientLock();
ClientState& Client();
// The current client's socket, or INVALID_SOCKET.
SOCKET CurrentClient();

// The body of the server thread; 0 after a shutdown, -1 once it has given up.
int ServerThread(CVantrelDlg* window, Listeners& listeners);
// Why a client's service ended.
enum class ClientEnd {
    kGone,        // its connection ended, or the server stops
    kStuck,       // it stopped reading: it is dropped with a notice
    kWebRequest,  // it sent a line of a web request: it is closed with a notice
};
// Serves the installed client until its connection ends, it has stopped reading, it has sent a
// web request or the server stops; the ports still held by others are tried meanwhile, and a
// client that waits meanwhile is noticed once.
// `peer` is the client's user as found, by which its program is found once it has connected.
ClientEnd ServeClient(CVantrelDlg* window, Listeners& listeners, const platform::PeerUser& peer);
// What the link does once the current client has shown it is no web page (its first line that
// is none, or a quiet moment): the status board's client (its program, as found for `peer`), then
// the connect handler's steps.
void ClientConnected(CVantrelDlg* window, const platform::PeerUser& peer);
// How long a client that sends nothing takes to show it is no web page: a browser sends its
// request at once.
constexpr int kQuietConnectMs = 300;
// Sends what waits for the client as far as its socket takes it; the caller holds ClientLock().
void FlushLocked(ClientState& client);
// Hands a line to the line handler, or a notice to the notice handler.
void Deliver(CVantrelDlg* window, const char* line);
void Notice(CVantrelDlg* window, const char* line);
// "Call to <call> returned error <code>!", the socket error box's words.
std::string SocketErrorText(const char* call, int code);
// Shows SocketErrorText in the socket error box; waits until it is closed.
void ReportSocketError(const char* call, int code);

// The sockets the server uses: the system's, or the fake a test installs before StartServer
// (nullptr gives the system's back).
platform::SocketApi& Sockets();
void UseSocketApi(platform::SocketApi* sockets);

// Waits for a back-off pause; false at once when the server is being stopped.
bool PauseUnlessStopping(int milliseconds);

// The pause between tries to bind a port in use (kPortRetryMs; tests shorten it).
extern std::atomic<int> g_portRetryMs;
// For each listener whose port another program holds and whose time has come: names that
// program (at first, with the socket error box that does not wait to be closed, and again
// whenever another takes it over), and tries to bind and listen. A listener that fails otherwise
// is reported and dropped. False once no listener is left.
bool RetryPorts(CVantrelDlg* window, Listeners& listeners);
// While no listener listens (another program holds the port everywhere), only the ports are
// tried: no client can be waited for yet. False when stopped or when none is left.
bool WaitUntilOneListens(CVantrelDlg* window, Listeners& listeners);
// Binds the listener's socket to its address at `port` and listens: 0, or the error of the call
// that failed, which *call names ("bind()", "listen()").
int BindAndListen(const Listener& listener, std::uint16_t port, const char** call);
// Milliseconds until the next listener is due to be tried, or -1 when none waits.
int MillisecondsUntilRetry(const Listeners& listeners);
// Notes that the listener now listens: the port, the status board's addresses, and when `tell`
// the notice "Listening on ADDRESS:PORT.".
void NowListening(CVantrelDlg* window, Listeners& listeners, Listener& listener, bool tell);
// Closes every listener's socket; the link listens nowhere from here on.
void CloseListeners(Listeners& listeners);
