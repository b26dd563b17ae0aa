// The client link: one TCP client at a time, served by a thread of its own that hands every
// received line (and its own waiting and "login" lines) to the line handler.
#pragma once

#include <cstdint>

#include "link/protocol.h"

class CVantrelDlg;

// Receives one line on the server thread; the text may only be read during the call.
using LineHandler = void (*)(CVantrelDlg* window, const char* line);

// Listens on address:port and starts the server thread; 0 once started, -1 after a reported
// failure.
int StartServer(const char* listenAddress, std::uint16_t port, CVantrelDlg* window,
                LineHandler handler);
// Marks the shutdown and shuts both sockets down, waking the server thread, which closes them as
// it ends; any number of times, in any state.
int StopServer();
// Waits for the server thread to end (after StopServer, once the window is destroyed).
void JoinServer();
// Sends the text to the current client; its length, 0 with no client or an empty text, else the
// failed send's result.
int SendText(const char* text);
// Sends name and a line feed as one piece, so no other line can fall between them; results as
// SendText's.
int SendLine(const char* name);
// The port the server listens on (the one picked when started with port 0), or 0.
std::uint16_t ServerPort();
