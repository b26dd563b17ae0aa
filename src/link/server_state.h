// The client link's process-wide state and the pieces of the server that its tests reach.
//
// Descriptor lifetimes: the server thread alone closes sockets, the client's once its connection
// has ended and the listening one as it ends. The client's socket number and everything that
// waits for it change only under the client lock, which no holder keeps across a call that can
// wait (all socket calls return at once). So no send can reach a descriptor number after its
// close (the system reuses numbers at once), and the UI thread never waits for the server thread:
// the server thread may itself be waiting for the UI thread, in a log write of the line handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "link/fair_mutex.h"
#include "link/outgoing_buffer.h"
#include "link/server.h"
#include "platform/socket/socket_api.h"

extern std::atomic<SOCKET> g_listenSocket;
extern std::atomic<bool> g_shuttingDown;
extern std::atomic<LineHandler> g_lineHandler;
extern std::atomic<LineHandler> g_noticeHandler;

// Held while the listening socket is closed or its port is read.
extern std::mutex g_listenMutex;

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
int ServerThread(CVantrelDlg* window);
// Why a client's service ended.
enum class ClientEnd {
    kGone,        // its connection ended, or the server stops
    kStuck,       // it stopped reading: it is dropped with a notice
    kWebRequest,  // it sent a line of a web request: it is closed with a notice
};
// Serves the installed client until its connection ends, it has stopped reading, it has sent a
// web request or the server stops.
ClientEnd ServeClient(CVantrelDlg* window);
// Sends what waits for the client as far as its socket takes it; the caller holds ClientLock().
void FlushLocked(ClientState& client);
// Hands a line to the line handler, or a notice to the notice handler.
void Deliver(CVantrelDlg* window, const char* line);
void Notice(CVantrelDlg* window, const char* line);
// Shows "Call to <call> returned error <code>!" in the socket error box; waits until it is closed.
void ReportSocketError(const char* call, int code);

// The sockets the server uses: the system's, or the fake a test installs before StartServer
// (nullptr gives the system's back).
platform::SocketApi& Sockets();
void UseSocketApi(platform::SocketApi* sockets);

// Waits for a back-off pause; false at once when the server is being stopped.
bool PauseUnlessStopping(int milliseconds);

// The pause between tries to bind a port in use (kPortRetryMs; tests shorten it).
extern std::atomic<int> g_portRetryMs;
// Names the program that holds address:port (again whenever another takes it over), tries to
// bind it every g_portRetryMs until it is free, and listens; true once listening, false when
// stopped or on another failure (reported).
bool WaitForPort(CVantrelDlg* window, SOCKET listening, const std::string& address,
                 std::uint16_t port);
