// Serving one client: its lines to the line handler, what waits for it out to its socket, and the
// reasons to let it go.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "link/line_framer.h"
#include "link/server_state.h"
#include "link/web_request.h"

namespace {

constexpr std::size_t kReceiveChunk = 4096;
// Blank lines before a client's first line wait with it; a page could send many, which are
// dropped beyond these.
constexpr std::size_t kMostHeldBlankLines = 16;
constexpr const char* kWaitingNotice = "Another client waits; one client is served at a time.";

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
    bool firstLine = true;  // no line but blank ones has come yet
    bool webRequest = false;
    bool connected = false;  // the client has shown it is no web page
    std::vector<std::string> heldBlankLines;
};

bool IsBlank(const char* line) {
    for (; *line != '\0'; ++line)
        if (*line != ' ' && *line != '\t' && *line != '\r' && *line != '\n') return false;
    return true;
}

// The connect's steps, then the blank lines that came before the line that showed it.
void Connect(CVantrelDlg* window, Stream& stream, const platform::PeerUser& peer) {
    stream.connected = true;
    ClientConnected(window, peer);
    for (const std::string& blank : stream.heldBlankLines) Deliver(window, blank.c_str());
    stream.heldBlankLines.clear();
}

// Reads what the client sent and hands on its lines. Each line is looked at before it is handed
// on: a line of a web request ends the client there, so that neither it nor any after it acts.
Read ReadLines(CVantrelDlg* window, SOCKET socket, Stream& stream, const platform::PeerUser& peer) {
    char chunk[kReceiveChunk];
    long got = Sockets().Receive(socket, chunk, sizeof chunk);
    if (got < 0) return Sockets().LastError() == EAGAIN ? Read::kLines : Read::kGone;
    if (got == 0) {
        stream.framer.Clear();  // a line without its line feed is lost with the connection
        // Blank lines alone, then the end: no request line can follow any more.
        if (!stream.connected && !stream.heldBlankLines.empty()) Connect(window, stream, peer);
        MarkInputEnded();
        return Read::kInputEnded;
    }
    stream.framer.Feed(chunk, static_cast<std::size_t>(got), [&](const char* line) {
        if (g_shuttingDown) return false;
        if (IsWebRequestLine(line, stream.firstLine)) {
            stream.webRequest = true;
            return false;
        }
        if (stream.firstLine && IsBlank(line)) {
            // A request line may follow them: they wait until the client has shown what it is.
            if (stream.heldBlankLines.size() < kMostHeldBlankLines)
                stream.heldBlankLines.emplace_back(line);
            return true;
        }
        stream.firstLine = false;
        if (!stream.connected) Connect(window, stream, peer);
        Deliver(window, line);
        return true;
    });
    return stream.webRequest ? Read::kWebRequest : Read::kLines;
}

// The socket waits of one round: the client's, and while no waiting client has been noticed the
// listening sockets', whose readiness says one waits.
std::vector<platform::Waited> Waits(SOCKET socket, unsigned wanted, const Listeners& listeners,
                                    bool watchListeners) {
    std::vector<platform::Waited> waits{{socket, wanted, 0}};
    if (!watchListeners) return waits;
    for (const Listener& listener : listeners.each)
        if (listener.listening) waits.push_back({listener.socket, platform::kReadable, 0});
    return waits;
}

int Sooner(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

ClientEnd ServeClient(CVantrelDlg* window, Listeners& listeners, const platform::PeerUser& peer) {
    const SOCKET socket = CurrentClient();
    Stream stream;
    bool inputEnded = false;
    bool writable = false;
    bool waitingTold = false;
    const Clock::time_point quietUntil = Clock::now() + std::chrono::milliseconds(kQuietConnectMs);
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
        // Quiet since the greeting, with no line begun: no page sends its request so late.
        const bool undecided =
            !stream.connected && !inputEnded && stream.firstLine && !stream.framer.Pending();
        if (undecided && Clock::now() >= quietUntil) Connect(window, stream, peer);
        const bool reading = !inputEnded && !view.owesMost;
        // After the client's end only a hang-up shows as readable: the connection has gone.
        unsigned wanted =
            (reading ? platform::kReadable : 0u) | (view.hasOutgoing ? platform::kWritable : 0u);
        int timeoutMs = inputEnded ? platform::MillisecondsUntil(lingerUntil)
                        : !reading ? platform::MillisecondsUntil(pausedUntil)
                                   : -1;
        if (undecided && !stream.connected)
            timeoutMs = Sooner(timeoutMs, platform::MillisecondsUntil(quietUntil));
        timeoutMs = Sooner(timeoutMs, MillisecondsUntilRetry(listeners));
        std::vector<platform::Waited> waits = Waits(socket, wanted, listeners, !waitingTold);
        if (Sockets().WaitAny(waits.data(), waits.size(), timeoutMs) == SOCKET_ERROR)
            return ClientEnd::kGone;
        RetryPorts(window, listeners);
        for (std::size_t i = 1; i < waits.size() && !waitingTold; ++i) {
            if ((waits[i].ready & platform::kReadable) == 0) continue;
            Notice(window, kWaitingNotice);
            waitingTold = true;
        }
        writable = (waits[0].ready & platform::kWritable) != 0;
        if ((waits[0].ready & platform::kReadable) == 0) continue;
        if (!reading) return ClientEnd::kGone;
        Read read = ReadLines(window, socket, stream, peer);
        if (read == Read::kGone) return ClientEnd::kGone;
        if (read == Read::kWebRequest) return ClientEnd::kWebRequest;
        if (read == Read::kInputEnded) {
            inputEnded = true;
            lingerUntil = Clock::now() + std::chrono::milliseconds(kHalfClosedLingerMs);
        }
    }
}
