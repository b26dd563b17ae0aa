// The control channel of the running copy: a Unix socket in the runtime folder through which
// `tellgate send-command` and `tellgate sim` reach it. Requests are lines of words, each answered
// by one line "ok [text]" or "error text". Only processes of the same user (and root) are admitted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class Shell;

struct ControlReply {
    bool ok = false;
    std::string text;
};

class ControlChannel {
  public:
    // Runs on the channel's thread with the words after the first one. It must not block for long:
    // every peer waits meanwhile. Waiting for room in the window's queue, which the UI thread is
    // emptying, is the most it may do.
    using Handler = std::function<ControlReply(const std::vector<std::string>& args)>;

    // Replies that a peer leaves unread beyond this are taken as a peer that stopped reading.
    static constexpr size_t kMaxUnreadReplies = 64 * 1024;
    // Peers served at once; a new one beyond this takes the place of the longest connected.
    static constexpr size_t kMaxPeers = 32;

    ControlChannel() = default;
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Requests whose first word is `word` go to the handler. Before Start only.
    void AddHandler(const std::string& word, Handler handler);
    // Binds the socket (replacing a stale one; the instance lock says no other copy owns it) and
    // starts serving. False, with a reason in *error, when it cannot. With a loop, the channel's
    // thread is started only when the first peer comes, from the loop that watches the socket
    // until then: most runs are never asked anything, and a start makes no thread it does not
    // need. Start and Stop are then called on the loop's thread.
    bool Start(const std::string& path, std::string* error, Shell* loop = nullptr);
    // Stops serving, drops every peer and removes the socket, without waiting on any peer; any
    // number of times.
    void Stop();
    // Whether the channel's thread has been started (it serves).
    bool Serving() const { return thread_.joinable(); }

    // Answers one request line; exposed for tests.
    ControlReply Handle(const std::string& line) const;

  private:
    struct Peer;

    void Serve();
    // From the loop, once the first peer waits: the thread takes over the socket.
    void StartServing();
    // Starts the thread that serves; false (the socket removed, the reason in *error) when the
    // system makes none.
    bool StartThread(std::string* error);
    // Takes every waiting peer; false on a failure that asks to wait before trying again.
    bool AcceptPeers(std::vector<Peer>& peers);
    // Reads, answers and writes what the peer allows without waiting; false once it is to go.
    bool ServePeer(Peer& peer, short events);

    std::map<std::string, Handler> handlers_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFd_ = -1;        // an eventfd that Stop writes to
    Shell* loop_ = nullptr;  // watching the socket until the first peer comes
    std::thread thread_;
};

// The path of the running copy's control socket in the runtime folder; empty when there is none.
std::string ControlSocketPath(std::string* error);

// The outcome of one request from a command-line call.
struct ControlResult {
    enum class Outcome {
        kAnswered,      // reply holds the answer
        kNotRunning,    // no socket at the path, or nobody listens on it
        kClosed,        // the peer closed the connection without answering
        kTimedOut,      // no answer within the time allowed
        kForeignOwner,  // the socket is served by another user (ownerUid): nothing was sent
    };
    Outcome outcome = Outcome::kNotRunning;
    ControlReply reply;
    uid_t ownerUid = static_cast<uid_t>(-1);
    bool reached() const { return outcome == Outcome::kAnswered; }
};
// How long a command-line call waits for the running copy, from connecting to the reply.
constexpr std::chrono::seconds kControlTimeout{5};
// Sends one request and reads its reply, giving up after `timeout` in all.
ControlResult SendControlRequest(const std::string& path, const std::string& request,
                                 std::chrono::milliseconds timeout = kControlTimeout);

// An activation token as "show" carries it from one start to the running copy: the text itself
// when it is 1 to 255 characters of letters, digits and -_.:=+/ (what launchers hand out), else
// empty, so that nothing else rides along on the request line.
std::string ActivationToken(const std::string& text);

}  // namespace platform
