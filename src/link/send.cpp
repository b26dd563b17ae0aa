// Sending to the current client, from either thread.
#include <cstdio>
#include <cstring>

#include "link/server_state.h"

namespace {

// Event names are a few letters; a longer text goes out in two pieces, still whole behind the lock.
constexpr std::size_t kLineBufferSize = 64;

// Sends all of data to the current client; the caller holds the send lock.
int SendLocked(const char* data, std::size_t length) {
    if (g_clientSocket == INVALID_SOCKET || length == 0) return 0;
    std::size_t sent = 0;
    while (sent < length) {
        long result = Sockets().Send(g_clientSocket.load(), data + sent, length - sent);
        if (result <= 0) return static_cast<int>(result);
        sent += static_cast<std::size_t>(result);
    }
    return static_cast<int>(length);
}

}  // namespace

int SendText(const char* text) {
    std::lock_guard lock(g_sendMutex);
    return SendLocked(text, std::strlen(text));
}

int SendLine(const char* name) {
    char line[kLineBufferSize];
    int length = std::snprintf(line, sizeof line, "%s\n", name);
    std::lock_guard lock(g_sendMutex);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof line)
        return SendLocked(line, static_cast<std::size_t>(length));
    int first = SendLocked(name, std::strlen(name));
    if (first <= 0) return first;
    int second = SendLocked("\n", 1);
    return second <= 0 ? second : first + second;
}
