#include "platform/core/control_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/core/runtime_dir.h"

namespace platform {

namespace {

constexpr size_t kMaxRequest = 512;

std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PeerIsSameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == geteuid();
}

}  // namespace

ControlChannel::~ControlChannel() { Stop(); }

void ControlChannel::AddHandler(const std::string& word, Handler handler) {
    handlers_[word] = std::move(handler);
}

bool ControlChannel::Start(const std::string& path, std::string* error) {
    sockaddr_un address;
    if (!FillAddress(path, &address)) {
        if (error) *error = "control socket path too long: " + path;
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !stop_.Open()) {
        if (error) *error = std::string("control socket: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    unlink(path.c_str());
    // The socket file is private to the user from the moment it exists.
    mode_t old = umask(0177);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old);
    if (bound != 0 || listen(fd, 16) != 0) {
        if (error) *error = "control socket " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    path_ = path;
    listenFd_ = fd;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void ControlChannel::Stop() {
    if (!thread_.joinable()) return;
    stop_.Stop();
    thread_.join();
    close(listenFd_);
    listenFd_ = -1;
    unlink(path_.c_str());
}

void ControlChannel::Serve() {
    while (stop_.WaitReadable(listenFd_)) {
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (PeerIsSameUser(client)) ServeClient(client);
        close(client);
    }
}

void ControlChannel::ServeClient(int client) {
    std::string pending;
    char buffer[4096];
    while (stop_.WaitReadable(client)) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        pending.append(buffer, static_cast<size_t>(n));
        std::string replies;
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            ControlReply reply = Handle(pending.substr(0, end));
            pending.erase(0, end + 1);
            replies += (reply.ok ? "ok" : "error");
            if (!reply.text.empty()) replies += " " + reply.text;
            replies += "\n";
        }
        if (pending.size() > kMaxRequest) return;
        if (!replies.empty() && !WriteAll(client, replies)) return;
    }
}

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

ControlResult SendControlRequest(const std::string& path, const std::string& request) {
    ControlResult result;
    sockaddr_un address;
    if (!FillAddress(path, &address)) return result;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return result;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !WriteAll(fd, request + "\n")) {
        close(fd);
        return result;
    }
    std::string line;
    char c;
    while (recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
    close(fd);
    if (line.empty()) return result;
    result.reached = true;
    result.reply.ok = line.rfind("ok", 0) == 0;
    size_t space = line.find(' ');
    result.reply.text = space == std::string::npos ? "" : line.substr(space + 1);
    return result;
}

}  // namespace platform
