#include "processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net.h"

extern char** environ;

namespace bench {

namespace {

using namespace std::chrono_literals;

// Sent by BareServer and expected byte for byte by ConnectWhenListening, so one constant serves
// both sides.
constexpr const char* kGreeting = "VERSION 1.2\n";

// WNOHANG makes this a look, not a wait: waitpid returns 0 while the child still runs.
bool Exited(pid_t pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

// Reads exactly `want` from the socket within the bound.
bool ReadExactly(int fd, const std::string& want, std::chrono::milliseconds bound) {
    std::string got;
    Clock::time_point until = Clock::now() + bound;
    while (got.size() < want.size()) {
        // The bound covers the whole read: each round waits only for what is left of it, so bytes
        // that trickle in cannot stretch it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[256];
        // Asks for no more than is still missing, so bytes that follow `want` stay in the socket
        // for the next read.
        ssize_t n = recv(fd, buffer, std::min(sizeof buffer, want.size() - got.size()), 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got == want;
}

bool HasOutput(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return poll(&wait, 1, 0) > 0;
}

// The port that the process listens on: from the line "Listening on ADDRESS:PORT." that it prints
// once it takes clients, or from /proc when it shows its log in a window (a look there costs more
// than a wait for the line). Sets *printed when it wrote anything.
std::uint16_t WaitForPort(pid_t pid, int out, bool inWindow, bool* printed, std::string* error) {
    Clock::time_point until = Clock::now() + 10s;
    std::string pending;
    int status = 0;
    for (;;) {
        pollfd wait{out, POLLIN, 0};
        if (poll(&wait, 1, 1) > 0) {
            char buffer[4096];
            ssize_t got = read(out, buffer, sizeof buffer);
            if (got > 0) {
                *printed = true;
                pending.append(buffer, static_cast<std::size_t>(got));
            }
            if (std::uint16_t port = LoggedPort(pending)) return port;
        } else if (inWindow) {
            if (std::uint16_t port = ListeningPort(pid); port != 0) return port;
        }
        if (Exited(pid, &status)) {
            *error = "ended before it listened, status " + std::to_string(status);
            return 0;
        }
        if (Clock::now() > until) {
            *error = "did not listen within 10 s";
            return 0;
        }
    }
}

// Connects to the port that the process listens on, and reads the greeting; the connection or -1.
int ConnectWhenListening(pid_t pid, int out, bool inWindow, bool* printed, std::string* error) {
    std::uint16_t port = WaitForPort(pid, out, inWindow, printed, error);
    if (port == 0) return -1;
    int fd = ConnectLoopback(port);
    if (fd >= 0 && ReadExactly(fd, kGreeting, 5s)) return fd;
    // `fd` keeps its number after the close, and the message below relies on that to tell a
    // missing greeting from a refused connection.
    if (fd >= 0) close(fd);
    *error = fd >= 0 ? "no greeting" : "refused on the port it listens on";
    return -1;
}

// The CPUs of the process runs: each program on the same two CPUs of those this process may use,
// and this process, which waits for the greeting, on the others while one runs, so that neither
// side of a figure shares its CPUs with the bench's own polling. Unpinned on fewer than four CPUs.
struct CpuChoice {
    cpu_set_t all;
    cpu_set_t children;
    cpu_set_t others;
    bool pinned = false;
};

const CpuChoice& Cpus() {
    static const CpuChoice choice = [] {
        CpuChoice c;
        CPU_ZERO(&c.all);
        CPU_ZERO(&c.children);
        if (sched_getaffinity(0, sizeof c.all, &c.all) != 0 || CPU_COUNT(&c.all) < 4) return c;
        c.others = c.all;
        // The last two: the first CPUs are the ones that interrupts and other programs favour.
        int taken = 0;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < 2; --cpu) {
            if (!CPU_ISSET(cpu, &c.all)) continue;
            CPU_SET(cpu, &c.children);
            CPU_CLR(cpu, &c.others);
            ++taken;
        }
        c.pinned = true;
        return c;
    }();
    return choice;
}

// Spawns as Spawn does, on the children's CPUs (which the child takes from this thread).
pid_t SpawnPinned(std::vector<std::string> argv, std::vector<std::string> env, int out) {
    const CpuChoice& cpus = Cpus();
    if (cpus.pinned) sched_setaffinity(0, sizeof cpus.children, &cpus.children);
    pid_t pid = Spawn(std::move(argv), std::move(env), out);
    if (cpus.pinned) sched_setaffinity(0, sizeof cpus.others, &cpus.others);
    return pid;
}

}  // namespace

// The environment of this process without the display and Qt settings, plus `extra`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        // These are left out so that a child sees a display or runtime folder only when the caller
        // passes one in `extra`, and so that no name appears twice with the inherited value first.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XDG_RUNTIME_DIR" ||
            name == "QT_QPA_PLATFORM")
            continue;
        env.push_back(text);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

namespace {
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}
}  // namespace

// Spawns with standard input and error on /dev/null and standard output on `out` (-1: /dev/null).
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int out) {
    // The child applies these actions in order before it runs the program. Duplicating `out` onto
    // 1 gives a descriptor without the close-on-exec flag, so standard output stays open although
    // the pipe itself is marked to close.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> vars = Pointers(env);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a path to the program.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string ChildCpusNote() {
    const CpuChoice& cpus = Cpus();
    if (!cpus.pinned) return "not pinned (fewer than four CPUs)";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &cpus.children)) list += (list.empty() ? "" : ",") + std::to_string(cpu);
    return "each on CPUs " + list + ", the bench off them";
}

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The line reads like "VmRSS:   5120 kB"; strtol skips the blanks after the six characters of
    // the label and stops at the unit, giving 5120. Without such a line the result is -1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The port of the process's listening TCP socket, from /proc (for the window, whose log is not on
// standard output); 0 while it has none.
std::uint16_t LoggedPort(const std::string& printed) {
    std::size_t at = printed.find("Listening on ");
    std::size_t end = at == std::string::npos ? at : printed.find('\n', at);
    if (end == std::string::npos) return 0;
    std::size_t colon = printed.rfind(':', end);
    return static_cast<std::uint16_t>(std::strtoul(printed.c_str() + colon + 1, nullptr, 10));
}

// The port of the process's listening TCP socket, from /proc (for the window, whose log is not on
// standard output); 0 while it has none.
std::uint16_t ListeningPort(pid_t pid) {
    // Works in two steps: collect the inode numbers of the process's open sockets, then find a
    // listening entry with one of them in the TCP table. The table covers the process's whole
    // network namespace, so the inode is what ties an entry to this process. It lists IPv4 sockets
    // only.
    std::string process = "/proc/" + std::to_string(pid);
    std::vector<std::string> sockets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // The link target looks like "socket:[12345]": 8 characters before the number and 1 after
        // it, so 14 - 9 = 5 digits are taken.
        if (target.rfind("socket:[", 0) == 0)
            sockets.push_back(target.substr(8, target.size() - 9));
    }
    std::ifstream table(process + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char local[64], remote[64], state[8];
        unsigned long inode = 0;
        // Skipped fields do not count in sscanf's result, so a complete entry gives 4. State 0A is
        // a listening socket.
        if (std::sscanf(line.c_str(), "%*s %63s %63s %7s %*s %*s %*s %*s %*s %lu", local, remote,
                        state, &inode) != 4 ||
            std::string(state) != "0A")
            continue;
        if (std::find(sockets.begin(), sockets.end(), std::to_string(inode)) == sockets.end())
            continue;
        // The local address is written in hexadecimal, as in "0100007F:1F90", where the port 1F90
        // is 8080.
        const char* colon = std::strchr(local, ':');
        return colon != nullptr ? static_cast<std::uint16_t>(std::strtoul(colon + 1, nullptr, 16))
                                : 0;
    }
    return 0;
}

ProcessRun RunOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ProcessRun run;
    char folder[] = "/tmp/tellgate-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        run.error = "no runtime folder";
        return run;
    }
    std::vector<std::string> args = argv;
    args.push_back("--port");
    args.push_back("0");
    std::vector<std::string> vars = env;
    vars.push_back(std::string("XDG_RUNTIME_DIR=") + folder);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;

    std::vector<std::string> childEnv = ChildEnvironment(vars);
    Clock::time_point spawned = Clock::now();
    pid_t pid = SpawnPinned(args, std::move(childEnv), out[1]);
    close(out[1]);
    // Tellgate without --headless runs its window here (the benchmark gives it a display).
    auto has = [&argv](const char* flag) {
        return std::find(argv.begin(), argv.end(), flag) != argv.end();
    };
    bool inWindow = !has("--headless") && argv[0].find("bare_server") == std::string::npos;
    bool printed = false;
    int client = pid > 0 ? ConnectWhenListening(pid, out[0], inWindow, &printed, &run.error) : -1;
    if (pid <= 0) run.error = "could not spawn " + argv[0];
    if (client >= 0) {
        run.startUs = Microseconds(Clock::now() - spawned);
        run.ok = WriteAll(client, "status\n") && ReadExactly(client, "connected\n", 5s);
        if (!run.ok) run.error = "no reply to status";
        run.residentKb = ResidentKb(pid);
        run.printedLog = printed || HasOutput(out[0]);
        Clock::time_point signalled = Clock::now();
        kill(pid, SIGTERM);
        waitpid(pid, &run.exitStatus, 0);
        run.exitUs = Microseconds(Clock::now() - signalled);
        close(client);
    } else if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    if (Cpus().pinned) sched_setaffinity(0, sizeof Cpus().all, &Cpus().all);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return run;
}

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    // Made without close-on-exec because the server must inherit the write end under the same
    // number it gets on its command line. Only the read end is then marked to close.
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The server writes the number of the display it took to the descriptor, once it takes clients.
    pid_t pid = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                       "-screen", "0", "1280x800x24"},
                      ChildEnvironment({}), -1);
    // Leaves the server as the holder of the write end, so the read below ends if the server dies
    // before it writes a number.
    close(fds[1]);
    if (pid <= 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char byte;
    while (poll(&wait, 1, 10000) > 0 && read(fds[0], &byte, 1) == 1 && byte != '\n') number += byte;
    close(fds[0]);
    // "99" becomes ":99". With no number the name stays empty, but `pid_` is set, so the
    // destructor still ends the server.
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace bench
