#include "platform/core/control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>

#include "platform/core/runtime_dir.h"
#include "platform/shell.h"
#include "platform/socket/accept_back_off.h"
#include "platform/socket/socket_api.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequest = 512;
constexpr size_t kMaxReply = 64 * 1024;

std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, so that the zero left by memset still ends the
    // string.
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// The user whose process is at the other end of a Unix socket; false when the system cannot say.
bool PeerUid(int fd, uid_t* uid) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    *uid = peer.uid;
    return true;
}

// The user's own processes, and root's, which could reach the user's files anyway.
bool Trusted(uid_t uid) { return IsTrustedUser(uid, geteuid()); }

// Setting the descriptor to -1 makes a second Close do nothing, and keeps a number that the system
// may reuse from being closed by mistake.
void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Milliseconds left until the deadline, for poll; 0 once it has passed.
}  // namespace

struct ControlChannel::Peer {
    int fd = -1;
    std::string in;      // the start of a request whose line feed has not come yet
    std::string out;     // replies the peer has not taken yet
    bool ended = false;  // the peer has sent all it will send
};

ControlChannel::~ControlChannel() { Stop(); }

void ControlChannel::AddHandler(const std::string& word, Handler handler) {
    handlers_[word] = std::move(handler);
}

bool ControlChannel::Start(const std::string& path, std::string* error, Shell* loop) {
    sockaddr_un address;
    if (!FillAddress(path, &address)) {
        if (error) *error = "control socket path too long: " + path;
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0 || wake < 0) {
        if (error) *error = std::string("control socket: ") + std::strerror(errno);
        Close(fd);
        Close(wake);
        return false;
    }
    unlink(path.c_str());
    // The socket file is private to the user from the moment it exists.
    mode_t old = umask(0177);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old);
    if (bound != 0 || listen(fd, 16) != 0) {
        if (error) *error = "control socket " + path + ": " + std::strerror(errno);
        Close(fd);
        Close(wake);
        return false;
    }
    path_ = path;
    listenFd_ = fd;
    wakeFd_ = wake;
    if (loop != nullptr && loop->WatchDescriptor(listenFd_, [this] { StartServing(); })) {
        loop_ = loop;
        return true;
    }
    return StartThread(error);
}

bool ControlChannel::StartThread(std::string* error) {
    try {
        thread_ = std::thread([this] { Serve(); });
        return true;
    } catch (const std::system_error& failure) {
        // Nobody would answer: the socket goes, so that a request is told no copy runs.
        if (error) *error = std::string("control channel thread: ") + failure.what();
        Stop();
        return false;
    }
}

void ControlChannel::StartServing() {
    if (loop_ == nullptr) return;
    loop_->UnwatchDescriptor(listenFd_);
    loop_ = nullptr;
    std::string error;
    if (!StartThread(&error))
        std::fprintf(stderr, "tellgate: no control channel: %s\n", error.c_str());
}

void ControlChannel::Stop() {
    if (listenFd_ < 0) return;
    if (loop_ != nullptr) loop_->UnwatchDescriptor(listenFd_);
    loop_ = nullptr;
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    Close(listenFd_);
    Close(wakeFd_);
    unlink(path_.c_str());
}

// One thread serves every peer, never waiting on any of them: a peer that sends nothing, or reads
// nothing, costs the others nothing.
void ControlChannel::Serve() {
    std::vector<Peer> peers;
    AcceptBackOff backOff;
    Clock::time_point acceptAgain{};
    for (;;) {
        bool accepting = Clock::now() >= acceptAgain;
        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        // poll passes over a negative descriptor: the listening socket rests while accept backs
        // off.
        fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
        for (const Peer& peer : peers) {
            short events =
                static_cast<short>((peer.ended ? 0 : POLLIN) | (peer.out.empty() ? 0 : POLLOUT));
            fds.push_back({peer.fd, events, 0});
        }
        int ready = poll(fds.data(), fds.size(), accepting ? -1 : MillisecondsUntil(acceptAgain));
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
        for (size_t i = peers.size(); i-- > 0;) {
            if (fds[i + 2].revents == 0 || ServePeer(peers[i], fds[i + 2].revents)) continue;
            Close(peers[i].fd);
            peers.erase(peers.begin() + static_cast<long>(i));
        }
        if (fds[1].revents != 0) {
            if (AcceptPeers(peers)) {
                backOff.Reset();
            } else {
                acceptAgain = Clock::now() + std::chrono::milliseconds(backOff.NextPauseMs());
            }
        }
    }
    for (Peer& peer : peers) Close(peer.fd);
}

bool ControlChannel::AcceptPeers(std::vector<Peer>& peers) {
    for (;;) {
        // Accepts until the queue is empty, which EAGAIN tells; that is the normal end and counts
        // as success.
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            if (ClassifyAcceptError(errno) == AcceptFailure::kRetryNow) continue;
            return false;
        }
        uid_t uid = 0;
        if (!PeerUid(fd, &uid) || !Trusted(uid)) {
            close(fd);
            continue;
        }
        if (peers.size() >= kMaxPeers) {
            // New peers are added at the back, so the front one has been connected longest.
            Close(peers.front().fd);
            peers.erase(peers.begin());
        }
        peers.push_back(Peer{fd, {}, {}, false});
    }
}

bool ControlChannel::ServePeer(Peer& peer, short events) {
    if ((events & (POLLERR | POLLNVAL)) != 0) return false;
    // A hangup can come with data still unread, so it is read as well. At most one buffer is taken
    // per call; what remains makes poll report the peer again, after the others have had their
    // turn.
    if ((events & (POLLIN | POLLHUP)) != 0 && !peer.ended) {
        char buffer[4096];
        ssize_t n = recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) peer.ended = true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (n > 0) peer.in.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        // One read may hold several requests or part of one. From "sim a\nsim b\nsi" two lines are
        // answered, start ends at 12, and "si" stays in the buffer for the next read.
        for (size_t end; (end = peer.in.find('\n', start)) != std::string::npos; start = end + 1) {
            ControlReply reply = Handle(peer.in.substr(start, end - start));
            peer.out += reply.ok ? "ok" : "error";
            if (!reply.text.empty()) peer.out += " " + reply.text;
            peer.out += '\n';
        }
        peer.in.erase(0, start);
        if (peer.in.size() > kMaxRequest) return false;
    }
    // Sends at once without waiting for POLLOUT. What the socket does not take stays in out, and
    // that makes Serve ask for POLLOUT on the next pass.
    while (!peer.out.empty()) {
        ssize_t n = send(peer.fd, peer.out.data(), peer.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) return false;
        peer.out.erase(0, static_cast<size_t>(n));
    }
    // A peer that has stopped reading is let go rather than kept in memory without bound.
    if (peer.out.size() > kMaxUnreadReplies) return false;
    // A peer that has closed only its sending side still gets its replies before it is dropped. An
    // unfinished last line gets no answer.
    return !(peer.ended && peer.out.empty());
}

// Runs of white space separate words, so "  sim   a " calls the "sim" handler with just "a". The
// reply text should hold no line feed, because the asking side stops reading at the first one.
ControlReply ControlChannel::Handle(const std::string& line) const {
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) return {false, "empty request"};
    auto handler = handlers_.find(words.front());
    if (handler == handlers_.end()) return {false, "unknown request: " + words.front()};
    words.erase(words.begin());
    return handler->second(words);
}

std::string ControlSocketPath(std::string* error) {
    std::string dir = RuntimeDir(error);
    return dir.empty() ? std::string() : dir + "/tellgate.sock";
}

namespace {

// False means that the time is up or poll failed. An error or hangup on the descriptor counts as
// ready, and the send or recv that follows reports it. The deadline is a fixed moment, so a signal
// does not lengthen the wait.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd wait{fd, events, 0};
        int ready = poll(&wait, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

ControlReply ParseReply(const std::string& line) {
    // "ok 3 left" gives true and "3 left"; a bare "ok" has no space, so the whole line is compared
    // and the text stays empty.
    size_t space = line.find(' ');
    ControlReply reply;
    reply.ok = line.substr(0, space) == "ok";
    if (space != std::string::npos) reply.text = line.substr(space + 1);
    return reply;
}

using Outcome = ControlResult::Outcome;

// Connects within the deadline; kAnswered stands for "connected" here.
Outcome Connect(int fd, const sockaddr_un& address, Clock::time_point deadline) {
    // A listener whose queue is full makes connect wait: as long as the send timeout allows.
    int ms = std::max(1, MillisecondsUntil(deadline));
    // 1500 ms becomes 1 s and 500000 us. A limit of zero would mean waiting for ever, hence the
    // minimum of 1 ms above.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return Outcome::kAnswered;
    // A Unix socket reports an expired send timeout as EAGAIN.
    return errno == EAGAIN || errno == EINPROGRESS || errno == ETIMEDOUT ? Outcome::kTimedOut
                                                                         : Outcome::kNotRunning;
}

// The request must not contain a line feed: it would be taken as several requests, and only the
// first reply is read.
Outcome Exchange(int fd, const std::string& request, Clock::time_point deadline,
                 std::string* line) {
    std::string out = request + "\n";
    while (!out.empty()) {
        if (!WaitFor(fd, POLLOUT, deadline)) return Outcome::kTimedOut;
        ssize_t n = send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return Outcome::kClosed;
        out.erase(0, static_cast<size_t>(n));
    }
    std::string in;
    for (;;) {
        if (size_t end = in.find('\n'); end != std::string::npos) {
            *line = in.substr(0, end);
            return Outcome::kAnswered;
        }
        // A reply that grows past the limit without a line feed is given up as if the peer had
        // closed.
        if (in.size() > kMaxReply) return Outcome::kClosed;
        if (!WaitFor(fd, POLLIN, deadline)) return Outcome::kTimedOut;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return Outcome::kClosed;
        in.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

ControlResult SendControlRequest(const std::string& path, const std::string& request,
                                 std::chrono::milliseconds timeout) {
    // Fixed once and passed to each stage, so that connecting, sending and reading share the one
    // timeout.
    Clock::time_point deadline = Clock::now() + timeout;
    ControlResult result;
    sockaddr_un address;
    // A path too long for an address, or a failed socket call, leaves the default outcome,
    // kNotRunning.
    if (!FillAddress(path, &address)) return result;
    // Left blocking, so that the send timeout set in Connect governs connect; the later calls pass
    // MSG_DONTWAIT instead.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return result;
    result.outcome = Connect(fd, address, deadline);
    // The socket may have been put there by another user: it is told nothing before that is known.
    if (result.outcome == Outcome::kAnswered &&
        (!PeerUid(fd, &result.ownerUid) || !Trusted(result.ownerUid)))
        result.outcome = Outcome::kForeignOwner;
    std::string line;
    if (result.outcome == Outcome::kAnswered)
        result.outcome = Exchange(fd, request, deadline, &line);
    close(fd);
    if (result.outcome == Outcome::kAnswered) result.reply = ParseReply(line);
    return result;
}

std::string ActivationToken(const std::string& text) {
    if (text.empty() || text.size() > 255) return {};
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::strchr("-_.:=+/", c) != nullptr;
        if (!plain) return {};
    }
    return text;
}

}  // namespace platform
