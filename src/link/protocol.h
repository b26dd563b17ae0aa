// The line protocol between Tellgate and its one client: port, limits and the fixed lines.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t CLIENT_PORT = 17443;
// Only local programs may bind shortcuts unless the user asks to listen on the network.
constexpr const char* kDefaultListenAddress = "localhost";  // both loopbacks
constexpr int kListenBacklog = 10;
// A received line: at most 255 bytes and the terminating NUL.
constexpr int kReceiveBufferSize = 256;

constexpr const char* kGreeting = "VERSION 1.2\n";
// The words a client's line may begin with, as the interpreter reads them (in any case): a line
// that begins with one is the client's, never taken for a web request.
constexpr const char* kClientWords[] = {"cmd",   "cmdbl", "ins",    "insbl", "rec",
                                        "recbl", "off",   "status", "login", "sethk"};
constexpr const char* kConnectedReply = "connected\n";
constexpr const char* kNoneReply = "none\n";

// The server's own lines for the line handler: before each accept, and right after it.
constexpr const char* kWaitingLine = "----- Waiting for client to connect.";
constexpr const char* kLoginWord = "login";

// What may wait in memory for a client that reads slower than Tellgate writes (the socket's own
// buffers come on top). A client with this much unread has stopped reading: it is dropped.
constexpr std::size_t kOutgoingLimit = 256 * 1024;
// How long a client that has closed its sending side is kept for the replies still owed to it.
constexpr int kHalfClosedLingerMs = 5000;
// With this many requests of a client not yet answered by the UI thread, its next lines wait in
// its socket: a client that floods requests cannot fill the UI thread's queue. A reply still not
// sent after the pause is taken as lost with its request, and reading goes on.
constexpr int kMostRepliesOwed = 32;
constexpr int kOwedReplyPauseMs = 2000;

// How long the server waits between tries to bind a port that another program holds.
constexpr int kPortRetryMs = 2000;

// The link's own notices in the message log.
constexpr const char* kDroppedNotice = "Dropped the client: it stopped reading.";
constexpr const char* kWebRequestNotice =
    "Closed a connection that sent a web request (HTTP), as a web page can: none of its lines "
    "was acted on.";
