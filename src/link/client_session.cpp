// Serving one client: its lines to the line handler, what waits for it out to its socket, and the
// reasons to let it go.
#include <cerrno>
#include <chrono>

#include "link/line_framer.h"
#include "link/server_state.h"
#include "link/web_request.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReceiveChunk = 4096;

// What the server thread does next with the client, as its state says.
enum class Next { kServe, kDropStuck, kEnd };

struct View {
    Next next = Next::kServe;
    bool hasOutgoing = false;
    bool owesMost = false;  // its lines wait until the UI thread has answered some requests
};

// Looks at the client under its lock; flushes first when its socket has room again.
View Look(bool writable, Clock::time_point lingerUntil) {
    std::lock_guard lock(ClientLock());
    ClientState& client = Client();
    if (writable) FlushLocked(client);
    View view;
    view.hasOutgoing = !client.outgoing.Empty();
    view.owesMost = client.repliesOwed >= kMostRepliesOwed;
    if (g_shuttingDown || client.failed) {
        view.next = Next::kEnd;
    } else if (client.overflowed) {
        view.next = Next::kDropStuck;
    } else if (client.inputEnded &&
               ((!view.hasOutgoing && client.repliesOwed == 0) || Clock::now() >= lingerUntil)) {
        view.next = Next::kEnd;
    }
    return view;
}

void MarkInputEnded() {
    std::lock_guard lock(ClientLock());
    Client().inputEnded = true;
}

void ForgetOwedReplies() {
    std::lock_guard lock(ClientLock());
    Client().repliesOwed = 0;
}

enum class Read { kLines, kInputEnded, kGone, kWebRequest };

// What is known of the client's stream so far.
struct Stream {
    LineFramer framer;
    bool firstLine = true;
    bool webRequest = false;
};

// Reads what the client sent and hands on its lines. Each line is looked at before it is handed
// on: a line of a web request ends the client there, so that neither it nor any after it acts.
Read ReadLines(CVantrelDlg* window, SOCKET socket, Stream& stream) {
    char chunk[kReceiveChunk];
    long got = Sockets().Receive(socket, chunk, sizeof chunk);
    if (got < 0) return Sockets().LastError() == EAGAIN ? Read::kLines : Read::kGone;
    if (got == 0) {
        stream.framer.Clear();  // a line without its line feed is lost with the connection
        MarkInputEnded();
        return Read::kInputEnded;
    }
    stream.framer.Feed(chunk, static_cast<std::size_t>(got), [window, &stream](const char* line) {
        if (g_shuttingDown) return false;
        if (IsWebRequestLine(line, stream.firstLine)) {
            stream.webRequest = true;
            return false;
        }
        stream.firstLine = false;
        Deliver(window, line);
        return true;
    });
    return stream.webRequest ? Read::kWebRequest : Read::kLines;
}

}  // namespace

ClientEnd ServeClient(CVantrelDlg* window) {
    const SOCKET socket = CurrentClient();
    Stream stream;
    bool inputEnded = false;
    bool writable = false;
    Clock::time_point lingerUntil = Clock::time_point::max();
    Clock::time_point pausedUntil = Clock::time_point::max();
    for (;;) {
        View view = Look(writable, lingerUntil);
        if (view.next == Next::kDropStuck) return ClientEnd::kStuck;
        if (view.next == Next::kEnd) return ClientEnd::kGone;
        if (!view.owesMost) {
            pausedUntil = Clock::time_point::max();
        } else if (pausedUntil == Clock::time_point::max()) {
            pausedUntil = Clock::now() + std::chrono::milliseconds(kOwedReplyPauseMs);
        } else if (Clock::now() >= pausedUntil) {
            ForgetOwedReplies();
            continue;
        }
        const bool reading = !inputEnded && !view.owesMost;
        // After the client's end only a hang-up shows as readable: the connection has gone.
        unsigned wanted =
            (reading ? platform::kReadable : 0u) | (view.hasOutgoing ? platform::kWritable : 0u);
        int timeoutMs = inputEnded ? platform::MillisecondsUntil(lingerUntil)
                        : !reading ? platform::MillisecondsUntil(pausedUntil)
                                   : -1;
        int ready = Sockets().Wait(socket, wanted, timeoutMs);
        if (ready == SOCKET_ERROR) return ClientEnd::kGone;
        writable = (ready & platform::kWritable) != 0;
        if ((ready & platform::kReadable) == 0) continue;
        if (!reading) return ClientEnd::kGone;
        Read read = ReadLines(window, socket, stream);
        if (read == Read::kGone) return ClientEnd::kGone;
        if (read == Read::kWebRequest) return ClientEnd::kWebRequest;
        if (read == Read::kInputEnded) {
            inputEnded = true;
            lingerUntil = Clock::now() + std::chrono::milliseconds(kHalfClosedLingerMs);
        }
    }
}
