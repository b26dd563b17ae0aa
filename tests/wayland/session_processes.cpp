/*
 * Starts and ends the child processes that a test runs beside the program under test. Program
 * forks and executes a command, with a line collector on its output and a socket on its input.
 * PrivateBus and HeadlessSway each make a folder under /tmp, write a configuration into it, start
 * their daemon as a Program and wait for its address or socket; their destructors end the daemon
 * before they remove the folder it works in. A daemon that is not installed leaves an empty
 * address or a reason to read, while a failed mkdtemp, pipe or fork throws.
 */
#include "session_processes.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wayland_test {

std::optional<RunAs> OrdinaryUser() {
    // Only root has to change user. Any other user gets its own ids back, and Program then leaves
    // them as they are.
    if (geteuid() != 0) return RunAs{geteuid(), getegid()};
    // nobody is on every machine, so the compositor's tests run on a fresh one too; it owns
    // nothing that a test's compositor could harm.
    const passwd* user = getpwnam("nobody");
    if (user == nullptr) return std::nullopt;
    return RunAs{user->pw_uid, user->pw_gid};
}

bool Maps(pid_t pid, const std::string& prefix) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        // The file name begins after the last slash, so the prefix "libfoo" matches
        // /usr/lib/libfoo.so.1 but not /opt/libfoo/bar.so. Lines without a slash, such as [heap],
        // are passed over.
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

Program::Program(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 std::optional<RunAs> user, const std::string& errorFile) {
    int out[2], in[2];
    // Its input is a socket, so that a line sent after it has gone raises no SIGPIPE here.
    if (pipe2(out, O_CLOEXEC) != 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        throw std::runtime_error("pipe");
    // The strings and pointer arrays are built before the fork, because the child of a process
    // with threads must not allocate memory before it executes.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = e2e::ChangedEnvironment(e2e::OwnEnvironment(), environment);
    auto argp = e2e::Pointers(args);
    auto envp = e2e::Pointers(env);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // dup2 leaves close-on-exec off on the new descriptor, so 0, 1 and 2 survive execve while
        // the original ends close themselves.
        dup2(out[1], 1);
        // Opened before the user changes, so with the test's own rights. Without a file, standard
        // error stays the inherited one.
        const int err =
            errorFile.empty() ? -1 : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) dup2(err, 2);
        dup2(in[0], 0);
        setsid();
        // The groups change first, since after setuid the process may no longer change them. On
        // failure the child exits with 126 rather than run the program as root.
        if (user && geteuid() == 0 && user->uid != 0) {
            if (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)
                _exit(126);
        }
        // execve does not search PATH, so argv[0] has to be a path, such as FindProgram returns.
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent gives up the child's ends; holding the write end open would keep the reader from
    // ever seeing the end of the output.
    close(out[1]);
    close(in[0]);
    in_ = in[1];
    out_ = std::make_unique<e2e::LineCollector>(out[0]);
}

void Program::Send(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
        // send may take only part of the text, so the loop goes on from `done`. Once the child has
        // gone, the rest is dropped without an error.
        const ssize_t n = send(in_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

int Program::Stop() {
    if (status_ >= 0 || pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = e2e::Eventually([&] {
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        return ended == pid_ || ended < 0;  // < 0: already waited for
    });
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    // An end by signal is reported as a shell does it: SIGTERM, 15, gives 143 and SIGKILL, 9,
    // gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

Program::~Program() {
    Stop();
    if (in_ >= 0) close(in_);
    out_.reset();
}

HeadlessSway::HeadlessSway(const std::string& layout, const std::string& config) {
    const std::string sway = FindProgram("sway");
    if (sway.empty()) {
        unavailable_ = "sway is not installed (see scripts/setup.sh)";
        return;
    }
    const std::optional<RunAs> user = OrdinaryUser();
    if (!user) {
        unavailable_ = "no ordinary user to run sway as (it refuses root)";
        return;
    }
    char dir[] = "/tmp/tellgate-sway-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    // mkdtemp makes a folder that only its owner may enter, and sway has to create its sockets
    // there as its own user.
    if (chown(dir, user->uid, user->gid) != 0) throw std::runtime_error("chown");
    std::ofstream(dir_ + "/config") << "xwayland disable\n" << config;
    chmod((dir_ + "/config").c_str(), 0644);
    // The bare names at the end are removed from the environment, so that sway does not find the
    // session the test itself was started from.
    sway_ = std::make_unique<Program>(
        std::vector<std::string>{sway, "-c", dir_ + "/config"},
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_, "WLR_BACKENDS=headless",
                                 "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                 "XKB_DEFAULT_LAYOUT=" + layout, "WAYLAND_DISPLAY", "DISPLAY",
                                 "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"},
        user, dir_ + "/sway.log");
    // The socket shows up once the compositor listens; its lock file comes before it.
    const bool listening = e2e::Eventually([&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename();
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) {
                socket_ = entry.path();
                return true;
            }
        }
        // A sway that has already exited ends the wait early; socket_ is then still empty, and the
        // log becomes the reason.
        int status = 0;
        return waitpid(sway_->Pid(), &status, WNOHANG) == sway_->Pid();
    });
    if (!listening || socket_.empty()) unavailable_ = "sway did not start: " + Log();
}

HeadlessSway::~HeadlessSway() {
    sway_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

PrivateBus::PrivateBus() {
    char dir[] = "/tmp/tellgate-bus-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    std::ofstream(dir_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir_
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    const std::string daemon = FindProgram("dbus-daemon");
    if (daemon.empty()) return;
    // --nofork keeps the daemon a direct child, which Stop can signal and wait for.
    // --print-address=1 sends the address to standard output, where the collector reads it.
    daemon_ = std::make_unique<Program>(
        std::vector<std::string>{daemon, "--config-file=" + dir_ + "/bus.conf", "--nofork",
                                 "--print-address=1"},
        std::vector<std::string>{}, std::nullopt, dir_ + "/dbus-daemon.log");
    if (auto address = daemon_->Output().WaitForPrefix("unix:")) address_ = *address;
}

PrivateBus::~PrivateBus() {
    daemon_.reset();
    std::filesystem::remove_all(dir_);
}

std::string HeadlessSway::Tree() const {
    const std::string swaymsg = FindProgram("swaymsg");
    std::string socket;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        if (entry.path().filename().string().starts_with("sway-ipc.")) socket = entry.path();
    if (swaymsg.empty() || socket.empty()) return {};
    Program query({swaymsg, "-s", socket, "-t", "get_tree", "-r"}, {});
    // Lines is read only after the output has ended, or the JSON could be cut short.
    query.Output().WaitForEnd();
    std::string tree;
    for (const std::string& line : query.Output().Lines()) tree += line + "\n";
    return tree;
}

std::string HeadlessSway::Log() const {
    std::ifstream file(dir_ + "/sway.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace wayland_test
