// The client link's process-wide state and the pieces of the server that its tests reach.
//
// Descriptor lifetimes: the server thread alone closes sockets, the client's as soon as its
// connection has ended and the listening one as it ends. g_clientSocket changes only under both
// locks below; a send holds the send lock, and StopServer's shutdown holds the socket lock. So no
// send or shutdown can reach a descriptor number after its close (the system reuses numbers at
// once), and a send blocked on a client that does not read never holds up StopServer.
#pragma once

#include <atomic>
#include <mutex>

#include "link/server.h"
#include "platform/socket/socket_api.h"

extern std::atomic<SOCKET> g_listenSocket;
extern std::atomic<SOCKET> g_clientSocket;
extern std::atomic<bool> g_shuttingDown;
extern std::atomic<LineHandler> g_lineHandler;

// Held for each whole text sent, so that the lines of the two threads stay whole on the wire.
extern std::mutex g_sendMutex;
// Held while a socket is shut down or closed, or g_clientSocket changes.
extern std::mutex g_socketMutex;

// The body of the server thread; 0 after a shutdown, -1 once it has given up.
int ServerThread(CVantrelDlg* window);
// Reads one line of the current client; bytes stored (line feed included), negative at its end.
int ReceiveLine(int capacity, char* buffer);
// Shows "Call to <call> returned error <code>!" in the socket error box; waits until it is closed.
void ReportSocketError(const char* call, int code);

// The sockets the server uses: the system's, or the fake a test installs before StartServer
// (nullptr gives the system's back).
platform::SocketApi& Sockets();
void UseSocketApi(platform::SocketApi* sockets);

// Sleeps for a back-off pause; false at once when the server is being stopped.
bool PauseUnlessStopping(int milliseconds);
// Ends such a pause early; StopServer calls it after setting g_shuttingDown.
void WakePausedServer();
