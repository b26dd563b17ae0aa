// Sending to the current client, from either thread, without ever waiting on it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/server_state.h"

namespace {

// Event names are a few letters; a longer line is built on the heap, still sent whole.
constexpr std::size_t kLineBufferSize = 64;

// Queues all of data for the current client and sends what the socket takes now; the caller holds
// the client lock.
int SendLocked(ClientState& client, const char* data, std::size_t length) {
    if (client.socket == INVALID_SOCKET || length == 0) return 0;
    if (client.overflowed || client.failed) return SOCKET_ERROR;
    if (!client.outgoing.Fits(length)) {
        // Whatever waits for a client that stopped reading is lost with it: nobody will read it.
        client.overflowed = true;
        client.outgoing.Clear();
        Sockets().Wake();
        return SOCKET_ERROR;
    }
    const bool wasEmpty = client.outgoing.Empty();
    client.outgoing.Append(data, length);
    // Also when bytes wait already: the server thread, which flushes them once the socket has
    // room, may be busy in the line handler for a while.
    FlushLocked(client);
    if (client.failed) return SOCKET_ERROR;
    // The server thread now has bytes to flush: it waits for room in the socket too.
    if (wasEmpty && !client.outgoing.Empty()) Sockets().Wake();
    return static_cast<int>(length);
}

int SendBytes(const char* data, std::size_t length) {
    std::lock_guard lock(ClientLock());
    return SendLocked(Client(), data, length);
}

}  // namespace

void FlushLocked(ClientState& client) {
    OutgoingBuffer& outgoing = client.outgoing;
    while (!outgoing.Empty()) {
        long sent = Sockets().Send(client.socket, outgoing.Data(), outgoing.Size());
        if (sent > 0) {
            outgoing.Consume(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && Sockets().LastError() == EAGAIN) return;
        // The connection has ended; the server thread finds out and closes it.
        client.failed = true;
        outgoing.Clear();
        Sockets().Wake();
        return;
    }
}

int SendText(const char* text) { return SendBytes(text, std::strlen(text)); }

int SendLine(const char* name) {
    char line[kLineBufferSize];
    int length = std::snprintf(line, sizeof line, "%s\n", name);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof line)
        return SendBytes(line, static_cast<std::size_t>(length));
    std::string longLine = std::string(name) + "\n";
    return SendBytes(longLine.data(), longLine.size());
}

void ExpectReply() {
    std::lock_guard lock(ClientLock());
    ClientState& client = Client();
    if (client.socket == INVALID_SOCKET) return;
    ++client.repliesOwed;
    client.askedBy.push_back(client.number);
}

int SendReply(const char* text) {
    std::lock_guard lock(ClientLock());
    ClientState& client = Client();
    // A reply that nobody asked for (a detection pass from the menu) goes to the current client.
    if (!client.askedBy.empty()) {
        const std::uint64_t asker = client.askedBy.front();
        client.askedBy.pop_front();
        if (asker != client.number || client.socket == INVALID_SOCKET) return 0;
    }
    int result = SendLocked(client, text, std::strlen(text));
    if (client.repliesOwed > 0) {
        --client.repliesOwed;
        // The server thread may read the client's lines again, or close it once this is out.
        if (client.repliesOwed == kMostRepliesOwed - 1 ||
            (client.repliesOwed == 0 && client.inputEnded))
            Sockets().Wake();
    }
    return result;
}
