/*
 * Starts the program under test as a child process in a temporary folder and lets a test watch it
 * from outside: by its output, exit status, files, /proc and TCP. A Tellgate spawns the child in
 * its constructor and hands the reading ends of its output to two LineCollector threads, which
 * share their lines with waiting tests under a mutex. Cli() runs a second, short process in the
 * same folder and reads it to its end. The readers finish only when the last writing end is
 * closed, so the parent drops its own copies after the spawn, and the destructor ends the child
 * before it joins them.
 */
#include "tellgate_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

namespace {

std::vector<std::string> Environment(const std::string& runtimeDir, const std::string& display,
                                     const std::vector<std::string>& changes) {
    // A display would start the window shell; these tests run the headless one. The settings and
    // profiles of the user who runs the tests stay out of them.
    std::vector<std::string> own = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + runtimeDir,
                                    "XDG_CONFIG_HOME=" + runtimeDir + "/config"};
    // `own` first removes DISPLAY by its bare name; this later item sets it again, as changes
    // apply in order.
    if (!display.empty()) own.push_back("DISPLAY=" + display);
    // The caller's changes are applied last, so an XDG_CONFIG_HOME in `changes` replaces the
    // folder set above.
    return ChangedEnvironment(ChangedEnvironment(OwnEnvironment(), own), changes);
}

// A pseudo-terminal in raw mode: the reading end first, as pipe2 gives them.
void OpenRawTerminal(int fds[2]) {
    if (openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    termios mode{};
    // Without raw mode the terminal would turn each "\n" into "\r\n", and the exact comparison in
    // LineCollector::WaitFor would fail on the "\r".
    tcgetattr(fds[1], &mode);
    cfmakeraw(&mode);
    tcsetattr(fds[1], TCSANOW, &mode);
    // openpty takes no close-on-exec flag as pipe2 does, so it is set here; the copy that dup2
    // makes in the child is free of it.
    for (int fd : {fds[0], fds[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Starts the binary with the arguments; its standard output and error go to the two pipes (its
// standard error to a terminal with `terminal`), or its standard output to `own` (closed where
// that is -1) when given, the pipe then left unwritten.
pid_t Spawn(const std::string& runtimeDir, std::vector<std::string> args, int out[2], int err[2],
            const std::string& display = "", const std::vector<std::string>& changes = {},
            std::optional<OwnOutput> own = std::nullopt, bool terminal = false) {
    // Close-on-exec leaves the child only the copies made by dup2 below, so no stray writing end
    // can outlive them and hold back the reader's end of file.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (terminal) {
        OpenRawTerminal(err);
    } else if (pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!own) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else if (own->fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, own->fd, 1);
    } else {
        posix_spawn_file_actions_addclose(&actions, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // A read from standard input meets its end at once instead of waiting on the terminal of the
    // test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    args.insert(args.begin(), TELLGATE_BINARY);
    std::vector<std::string> env = Environment(runtimeDir, display, changes);
    pid_t pid = -1;
    // The pointer arrays are temporaries that live until this whole expression ends, which is
    // after posix_spawn has used them. The result is the error number itself, not -1 with errno.
    int failed = posix_spawn(&pid, TELLGATE_BINARY, &actions, nullptr, Pointers(args).data(),
                             Pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a writing end, reading would never reach the end, even with the child
    // gone.
    close(out[1]);
    close(err[1]);
    if (failed != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(failed));
    return pid;
}

// The exit status (128 + signal when killed), or -1 when it did not end within the bound.
int WaitPid(pid_t pid, std::chrono::milliseconds bound) {
    int result = -1;
    Eventually(
        [&] {
            int status = 0;
            // 0 means still running. A successful call reaps the child, so its status can be had
            // only once; callers must keep it. Eventually() checks before it looks at the clock,
            // so a bound of 0 asks exactly once.
            if (waitpid(pid, &status, WNOHANG) != pid) return false;
            // Killed by SIGTERM, signal 15, gives 143, as a shell reports it.
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        bound);
    return result;
}

// Takes over the descriptor: it is closed here, after the end or a read error.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

}  // namespace

std::vector<std::string> OwnEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    return env;
}

std::vector<std::string> ChangedEnvironment(std::vector<std::string> env,
                                            const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        // Without '=' find() gives npos and the name is the whole change, so nothing is added
        // below. "NAME=" is one character longer than its name and sets an empty value.
        const std::string name = change.substr(0, change.find('='));
        // The "=" keeps "DISPLAY" from also removing a longer name such as "DISPLAYS"; matching at
        // position 0 spares "WAYLAND_DISPLAY".
        std::erase_if(env, [&](const std::string& item) { return item.rfind(name + "=", 0) == 0; });
        if (change.size() > name.size()) env.push_back(change);
    }
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& items) {
    std::vector<char*> pointers;
    // These point into the strings' own buffers, so adding to `items` afterwards may leave them
    // dangling.
    for (std::string& item : items) pointers.push_back(item.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The port of the process's listening TCP socket, as /proc shows it; 0 while it has none.
std::uint16_t ListeningPort(pid_t pid) {
    std::string process = "/proc/" + std::to_string(pid);
    std::vector<std::string> inodes;
    std::error_code error;
    // With `error`, a process that is already gone gives an empty loop here instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // "socket:[4711]" has 13 characters: 8 are skipped, and a length of 13 - 9 = 4 leaves
        // "4711" without the bracket.
        if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    // This table lists the IPv4 sockets of the whole network namespace, not just the process's
    // own, hence the match by inode below.
    std::ifstream table(process + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char local[64], state[8];
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*s %63s %*s %7s %*s %*s %*s %*s %*s %lu", local, state,
                        &inode) != 3 ||
            std::strcmp(state, "0A") != 0 ||
            std::find(inodes.begin(), inodes.end(), std::to_string(inode)) == inodes.end())
            continue;
        // The address and port are in hexadecimal: "0100007F:1F90" gives 0x1F90, port 8080.
        const char* colon = std::strchr(local, ':');
        return colon != nullptr ? static_cast<std::uint16_t>(std::strtoul(colon + 1, nullptr, 16))
                                : 0;
    }
    return 0;
}

LineCollector::LineCollector(int fd) : fd_(fd) {
    reader_ = std::thread([this] {
        // The start of a line whose line feed has not come yet. Only this thread touches it, so it
        // needs no lock.
        std::string pending;
        char buffer[4096];
        // The blocking read happens outside the lock, so waiters can look at the lines meanwhile.
        // On a pseudo-terminal the end shows as a read error rather than 0; both leave the loop.
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<size_t>(n));
            std::lock_guard lock(mutex_);
            // One read may bring several lines or a part of one: "ab\ncd" and then "e\n" give "ab"
            // and "cde".
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                lines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        // Set under the lock, so that a waiter cannot check it, miss the notice and sleep on to
        // its bound.
        ended_ = true;
        changed_.notify_all();
    });
}

LineCollector::~LineCollector() {
    // The thread uses fd_ until its end, so it is joined before the close. The join lasts as long
    // as someone holds the writing end.
    reader_.join();
    close(fd_);
}

std::optional<size_t> LineCollector::WaitFor(const std::string& line, size_t from,
                                             std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    std::optional<size_t> found;
    // The check runs before the first sleep, so a line that came earlier counts. A caller that
    // wants only new lines takes Count() before its action and passes it as `from`.
    changed_.wait_for(lock, bound, [&] {
        for (size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i] == line) {
                found = i;
                return true;
            }
        }
        // At the end no more lines can come: the wait stops early, with `found` still empty.
        return ended_;
    });
    return found;
}

std::optional<std::string> LineCollector::WaitForPrefix(const std::string& prefix,
                                                        std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, bound, [&] {
        // The search begins at the first line on every call, so repeated calls give the same
        // earliest match.
        for (const std::string& line : lines_) {
            if (line.rfind(prefix, 0) == 0) {
                found = line;
                return true;
            }
        }
        return ended_;
    });
    return found;
}

bool LineCollector::WaitForEnd(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return ended_; });
}

size_t LineCollector::Count() {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<std::string> LineCollector::Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

// window_ reads the member display_, which is declared before it and so already set; the parameter
// has been moved from by then.
Tellgate::Tellgate(std::vector<std::string> args, std::uint16_t port, std::string display,
                   std::vector<std::string> environment, bool window)
    : display_(std::move(display)),
      window_(window || !display_.empty()),
      environment_(std::move(environment)),
      port_(port) {
    Start(std::move(args), std::nullopt);
}

Tellgate::Tellgate(std::vector<std::string> args, OwnOutput output) : port_(0) {
    // Nothing arrives on the log's pipe in this case, so Port() looks the socket up instead of
    // waiting for a line.
    logRead_ = false;
    Start(std::move(args), output);
}

Tellgate::Tellgate(std::vector<std::string> args, std::string display, TerminalErrors)
    : display_(std::move(display)), window_(true), errorsOnTerminal_(true), port_(0) {
    Start(std::move(args), std::nullopt);
}

void Tellgate::Start(std::vector<std::string> args, std::optional<OwnOutput> output) {
    // An array, not a literal: mkdtemp writes the chosen name over the X's.
    char dir[] = "/tmp/tellgate-e2e-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    std::vector<std::string> all = {"--port", std::to_string(port_)};
    // The real driver takes no simulated device's options.
    auto driver = std::find(args.begin(), args.end(), "--driver");
    // The order matters: driver[1] may be read only once it is known that an argument follows.
    if (driver == args.end() || driver + 1 == args.end() || driver[1] != "linux") {
        all.insert(all.end(), {"--sim-trace", dir_ + "/trace"});
    }
    if (std::find(args.begin(), args.end(), "--keys") == args.end()) {
        all.insert(all.end(), {"--keys", "record:" + dir_ + "/keys"});
    }
    if (!window_) all.insert(all.begin(), "--headless");
    all.insert(all.end(), args.begin(), args.end());
    int out[2], err[2];
    pid_ = Spawn(dir_, all, out, err, display_, environment_, output, errorsOnTerminal_);
    // The collectors own the reading ends from here on and empty them steadily, so the child does
    // not block on a full pipe.
    out_ = std::make_unique<LineCollector>(out[0]);
    err_ = std::make_unique<LineCollector>(err[0]);
}

Tellgate::~Tellgate() {
    // A status of 0 or more means that the child was reaped; its pid may belong to another process
    // by now and must not be signalled.
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGTERM);
        if (WaitPid(pid_, kHangBound) < 0) {
            kill(pid_, SIGKILL);
            WaitPid(pid_, kHangBound);
        }
    }
    out_.reset();
    // Waiting for the end first makes sure that the last lines written are among those checked.
    if (!errorsChecked_ && err_->WaitForEnd()) {
        for (const std::string& line : err_->Lines())
            ADD_FAILURE() << "unexpected on standard error: " << line;
    }
    err_.reset();
    std::filesystem::remove_all(dir_);
}

CliResult Tellgate::Cli(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment) const {
    int out[2], err[2];
    std::vector<std::string> changes = environment_;
    // Later changes win, so this call's own come after those the running copy was started with.
    changes.insert(changes.end(), environment.begin(), environment.end());
    pid_t pid = Spawn(dir_, args, out, err, "", changes);
    CliResult result;
    // Both pipes are read at once: a child blocked on a full standard error would never end its
    // standard output, and the two would wait for each other.
    std::thread errors([&] { result.err = ReadAll(err[0]); });
    result.out = ReadAll(out[0]);
    // The thread writes into `result`, so it must be done before the result is returned.
    errors.join();
    result.status = WaitPid(pid, kHangBound);
    return result;
}

std::uint16_t Tellgate::Port() const {
    if (port_ != 0) return port_;
    // "Listening on ADDRESS:PORT.", written once the link listens on the port the system picked;
    // the window shows its log instead of printing it (and a standard output of the test's is not
    // read here), so there the socket itself is looked up.
    if (!logRead_ || window_) {
        // On time-out port_ stays 0, so the next call looks again.
        Eventually([&] { return (port_ = ListeningPort(pid_)) != 0; });
        return port_;
    }
    std::optional<std::string> line = out_->WaitForPrefix("Listening on ");
    if (!line) return 0;
    size_t colon = line->rfind(':');
    port_ = static_cast<std::uint16_t>(std::stoul(line->substr(colon + 1)));
    return port_;
}

int Tellgate::Terminate(std::chrono::milliseconds bound) {
    kill(pid_, SIGTERM);
    return WaitForExit(bound);
}

int Tellgate::WaitForExit(std::chrono::milliseconds bound) {
    // Kept because a child can be waited for only once. After a time-out it stays -1, so a call
    // with a bound of 0 can ask whether the program still runs.
    if (status_ < 0) status_ = WaitPid(pid_, bound);
    return status_;
}

std::string Tellgate::Program() const {
    std::error_code error;
    // The link follows an exec, so it can name another program than the one spawned, under the
    // same pid.
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error)
        .filename();
}

std::vector<std::string> Tellgate::Trace() const { return ReadLines(dir_ + "/trace"); }

std::vector<std::string> Tellgate::KeyRecord() const { return ReadLines(dir_ + "/keys"); }

ConfigHome::ConfigHome(const std::optional<std::string>& settings) {
    char dir[] = "/tmp/tellgate-e2e-config-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    std::filesystem::create_directories(dir_ + "/tellgate");
    // The file lies in the folder just made. The temporary stream closes at the end of the
    // statement, so the settings are written out before a program is started with them.
    if (settings) std::ofstream(File()) << *settings;
}

ConfigHome::~ConfigHome() {
    std::error_code error;
    // The form with an error code does not throw on a failed removal, which in a destructor would
    // end the test program.
    std::filesystem::remove_all(dir_, error);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    // Unlike LineCollector, this also gives a last line that has no line feed yet.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Client::Client(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The server may still be starting: try again for a while.
    bool connected = Eventually(
        [&] { return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; });
    // Leaves fd_ at -1, which is how Connected() tells the test.
    if (!connected) Close();
}

Client::~Client() { Close(); }

void Client::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only a part, hence the loop. MSG_NOSIGNAL turns a write to a closed
        // connection into an error instead of a SIGPIPE that would end the test program.
        ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::optional<std::string> Client::ReadLine(std::chrono::milliseconds bound) {
    // One deadline for the whole call: a line that comes in pieces does not start the bound anew.
    auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Looked at before the socket, as one recv may have brought several lines; these are still
        // given out after the server has closed.
        if (size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fd_ < 0) return std::nullopt;
        pollfd poll_fd{fd_, POLLIN, 0};
        if (poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[4096];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

bool Client::NothingWithin(std::chrono::milliseconds bound) {
    if (!pending_.empty()) return false;
    pollfd poll_fd{fd_, POLLIN, 0};
    // Only a time-out gives 0. A close by the server makes the socket readable too, so it does not
    // count as silence.
    return poll(&poll_fd, 1, static_cast<int>(bound.count())) == 0;
}

void Client::Close() {
    if (fd_ >= 0) close(fd_);
    // Makes a second Close(), such as the destructor's, do nothing, rather than close a number
    // that may be in use again.
    fd_ = -1;
}

}  // namespace e2e
