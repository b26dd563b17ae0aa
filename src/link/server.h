// The client link: one TCP client at a time, served by a thread of its own that hands every
// received line (and its own waiting and "login" lines) to the line handler. Sends never wait:
// what the socket does not take at once waits in a bounded buffer that the server thread flushes.
#pragma once

#include <cstdint>

#include "link/protocol.h"

class CVantrelDlg;

// Receives one line on the server thread; the text may only be read during the call.
using LineHandler = void (*)(CVantrelDlg* window, const char* line);
// Told on the server thread that the current client has shown it is no web page.
using ClientHandler = void (*)(CVantrelDlg* window);

// Listens on the address (numeric IPv4 or IPv6, or both loopbacks for "localhost") and port and
// starts the server thread; 0 once started, -1 after a reported failure. Where the system has no
// IPv6, both loopbacks are 127.0.0.1 alone. A port that another program holds is waited for by
// the server thread, which names the holder in the log and in a box that does not wait: 0 as
// well. The server greets each client at once; `connected` is told once it shows it is no web
// page (its first line that is none, or a quiet moment), before that line is handed on.
// `notices` gets the link's own log lines (where it listens, a client refused, waiting or
// dropped), on either thread (where it listens from the caller when a listener listens at once);
// none are written without it.
int StartServer(const char* listenAddress, std::uint16_t port, CVantrelDlg* window,
                LineHandler handler, LineHandler notices = nullptr,
                ClientHandler connected = nullptr);
// Marks the shutdown and wakes the server thread, which closes the sockets as it ends; any number
// of times, in any state.
int StopServer();
// Waits for the server thread to end (after StopServer, once the window is destroyed).
void JoinServer();
// Queues the text whole for the current client and sends what its socket takes now; its length,
// 0 with no client or an empty text, -1 when the client is being dropped (it stopped
// reading, or its connection failed) and nothing was queued.
int SendText(const char* text);
// Sends name and a line feed as one piece, so no other line can fall between them; results as
// SendText's.
int SendLine(const char* name);
// Notes, on the server thread, that the current client is owed one more reply (its request was
// posted to the UI thread): a client that closes its sending side is kept until it has gone out.
void ExpectReply();
// Sends the reply to the oldest such request, or to the current client when none waits; a reply
// owed to a client that has gone is dropped (0), never sent to the next one. Else as SendText.
int SendReply(const char* text);
// Whether a client is being served now (from its accept until its connection ends).
bool ClientConnected();
// The port the server listens on (the one picked when started with port 0), or 0 while it listens
// nowhere.
std::uint16_t ServerPort();
