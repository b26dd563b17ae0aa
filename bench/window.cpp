#include "window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "net.h"
#include "processes.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

// A program of ours, with a runtime folder of its own and its standard output on a pipe.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
        char folder[] = "/tmp/tellgate-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> env = extra;
        env.push_back("XDG_RUNTIME_DIR=" + folder_);
        pid_ = Spawn(argv, ChildEnvironment(env), out[1]);
        close(out[1]);
        out_ = out[0];
        // What it prints (the headless log) is read and dropped, so that none of it is held up.
        reader_ = std::thread([this] {
            char buffer[65536];
            for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                if (printed_.size() < 4096) printed_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (out_ >= 0) close(out_);
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    pid_t Pid() const { return pid_; }
    const std::string& Folder() const { return folder_; }
    // The port its log names ("Listening on ADDRESS:PORT."), or where it shows no log on standard
    // output, the one it listens on; 0 when none within 10 s.
    std::uint16_t Port() {
        for (Clock::time_point until = Clock::now() + 10s; Clock::now() < until;) {
            {
                std::lock_guard lock(mutex_);
                if (std::uint16_t port = LoggedPort(printed_)) return port;
            }
            if (std::uint16_t port = ListeningPort(pid_)) return port;
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string folder_;
    std::mutex mutex_;
    std::string printed_;
    std::thread reader_;
};

struct Burst {
    bool ok = false;
    std::string error;
    double perSecond = 0;
    Samples latency;  // each event's: its request sent to its line read by the client
};

// `count` device events asked for through the control channel as fast as it takes them, each
// reaching the client as RECORD_P.
Burst EventBurst(Child& child, int count) {
    Burst burst;
    std::uint16_t port = child.Port();
    int client = port != 0 ? ConnectLoopback(port) : -1;
    struct Closed {
        int fd;
        ~Closed() {
            if (fd >= 0) close(fd);
        }
    } closed{client};  // after the reader, which shutdown() has ended
    LineReader reader(client);
    int control = ConnectControl(child.Folder());
    if (client < 0 || control < 0 || !reader.WaitForCount(1, 10s)) {
        burst.error = "no client link or control channel";
        if (control >= 0) close(control);
        shutdown(client, SHUT_RDWR);
        return burst;
    }
    std::thread replies([control] {
        char buffer[65536];
        while (recv(control, buffer, sizeof buffer, 0) > 0) {
        }
    });
    const std::string request = "sim event 1 6\n";  // RECORD_P from the microphone
    const std::size_t warmUp = 200;
    for (std::size_t i = 0; i < warmUp; ++i) WriteAll(control, request);
    bool warm = reader.WaitForCount(1 + warmUp, 30s);
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
    for (auto& at : sent) {
        at = Clock::now();
        WriteAll(control, request);
    }
    bool all = warm && reader.WaitForCount(1 + warmUp + sent.size(), 60s);
    shutdown(control, SHUT_RDWR);
    replies.join();
    close(control);
    shutdown(client, SHUT_RDWR);
    if (!all) {
        burst.error = "not every event reached the client";
        return burst;
    }
    for (std::size_t i = 0; i < sent.size(); ++i)
        burst.latency.values.push_back(Microseconds(reader.Line(1 + warmUp + i).at - sent[i]));
    burst.perSecond = static_cast<double>(sent.size()) /
                      std::chrono::duration<double>(reader.LastAt() - sent.front()).count();
    burst.ok = true;
    return burst;
}

Atom Intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A window in the client list may be gone by the time it is asked for its pid (the run before
// ends as the next one starts): that window is no one's, not a reason for Xlib to end the bench.
int IgnoreVanishedWindow(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    std::fprintf(stderr, "tellgate_bench: X error %d\n", error->error_code);
    return 0;
}

// The windows of the root's _NET_CLIENT_LIST: the ones the window manager manages.
std::vector<Window> Managed(Display* display) {
    std::vector<Window> windows;
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), Intern(display, "_NET_CLIENT_LIST"),
                           0, 4096, False, XA_WINDOW, &type, &format, &count, &left,
                           &data) == Success &&
        data != nullptr && format == 32) {
        auto* list = reinterpret_cast<unsigned long*>(data);
        windows.assign(list, list + count);
    }
    if (data != nullptr) XFree(data);
    return windows;
}

long PidOf(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, Intern(display, "_NET_WM_PID"), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
        data != nullptr && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return pid;
}

// Waits until the window manager manages a window of `pid`; the moment it saw that.
std::optional<Clock::time_point> WaitManaged(Display* display, pid_t pid) {
    for (Clock::time_point until = Clock::now() + 20s; Clock::now() < until;) {
        for (Window window : Managed(display))
            if (PidOf(display, window) == pid) return Clock::now();
        // Woken by the next change of a root property (the client list's among them).
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        if (XPending(display) == 0) poll(&wait, 1, 100);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    return std::nullopt;
}

// A window manager on the display (openbox), once it manages.
class WindowManager {
  public:
    explicit WindowManager(Display* display, const std::string& name) {
        pid_ =
            Spawn({"/usr/bin/openbox", "--sm-disable"}, ChildEnvironment({"DISPLAY=" + name}), -1);
        const Atom check = Intern(display, "_NET_SUPPORTING_WM_CHECK");
        for (Clock::time_point until = Clock::now() + 10s; pid_ > 0 && Clock::now() < until;) {
            Atom type;
            int format;
            unsigned long count, left;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &left, &data);
            if (data != nullptr) {
                XFree(data);
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool Ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

struct Start {
    Samples managedMs;
    Samples residentMb;
    std::string error;
};

// Each run: spawned to managed, then resident memory once it has been idle for a second. The
// programs take turns run by run, so that a change in the machine's load meets them all alike.
std::vector<Start> StartsToManaged(Display* display,
                                   const std::vector<std::vector<std::string>>& programs,
                                   const std::string& name, int runs) {
    std::vector<Start> starts(programs.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const std::vector<std::string>& argv = programs[p];
            Start& start = starts[p];
            if (!start.error.empty()) continue;
            Clock::time_point spawned = Clock::now();
            Child child(argv, {"DISPLAY=" + name});
            std::optional<Clock::time_point> managed = WaitManaged(display, child.Pid());
            if (!managed) {
                start.error = argv[0] + " was not managed within 20 s";
                continue;
            }
            start.managedMs.values.push_back(Microseconds(*managed - spawned) / 1000);
            std::this_thread::sleep_for(1s);
            start.residentMb.values.push_back(static_cast<double>(ResidentKb(child.Pid())) / 1024);
        }
    }
    return starts;
}

}  // namespace

void WindowSection(Report& report, const std::string& tellgate, const std::string& bareWindow,
                   int runs, int burst) {
    report.Section("The window: beside headless Tellgate and a bare Qt 6 window");
    if (bareWindow.empty()) {
        report.Missing("window figures", "this build has no window");
        return;
    }
    VirtualDisplay screen;
    Display* display = screen.Name().empty() ? nullptr : XOpenDisplay(screen.Name().c_str());
    if (display == nullptr) {
        report.Missing("window figures", "Xvfb did not start");
        return;
    }
    XErrorHandler previous = XSetErrorHandler(IgnoreVanishedWindow);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    {
        WindowManager manager(display, screen.Name());
        if (!manager.Ready()) {
            report.Missing("window figures", "openbox did not start (Debian package openbox)");
        } else {
            Child headless({tellgate, "--headless", "--port", "0", "--keys", "none"}, {});
            Burst bare = EventBurst(headless, burst);
            Child window({tellgate, "--port", "0", "--keys", "none"}, {"DISPLAY=" + screen.Name()});
            Burst shown = EventBurst(window, burst);
            if (!bare.ok || !shown.ok) {
                report.Missing("events delivered", bare.ok ? shown.error : bare.error);
            } else {
                report.Row("window: device events delivered", shown.perSecond, bare.perSecond, "/s",
                           ">= half the headless figure");
                report.Row("window: burst, median event latency", shown.latency.Median() / 1000,
                           bare.latency.Median() / 1000, "ms", "no event waits on the log");
                report.Note("  a burst of " + std::to_string(burst) +
                            " events through the control channel, headless Tellgate the baseline");
            }
        }
        if (manager.Ready()) {
            // The empty window draws no text; a window with a menu and a line of text loads the
            // fonts, as every window that shows a log must. The window program started itself,
            // without tellgate's hand-over, shows what that hand-over costs.
            const std::string windowProgram =
                tellgate.substr(0, tellgate.rfind('/') + 1) + "tellgate-window";
            std::vector<Start> starts =
                StartsToManaged(display,
                                {{tellgate, "--port", "0", "--keys", "none"},
                                 {bareWindow},
                                 {bareWindow, "--menu-and-text"},
                                 {windowProgram, "--port", "0", "--keys", "none"}},
                                screen.Name(), runs);
            const Start& ours = starts[0];
            const Start& theirs = starts[1];
            const Start& texts = starts[2];
            const Start& alone = starts[3];
            if (!ours.error.empty() || !theirs.error.empty() || !texts.error.empty()) {
                report.Missing("start to managed", ours.error + theirs.error + texts.error);
            } else {
                report.Row("window: start to managed by the window manager",
                           ours.managedMs.Median(), theirs.managedMs.Median(), "ms", "<= 1.1x");
                report.Row("window: resident memory, idle", ours.residentMb.Median(),
                           theirs.residentMb.Median(), "MB", "<= 1.05x");
                report.Note("  baseline: an empty bare Qt 6 window");
                report.Row("window: start to managed, beside a menu and text",
                           ours.managedMs.Median(), texts.managedMs.Median(), "ms", "<= 1.1x");
                report.Row("window: resident memory, beside a menu and text",
                           ours.residentMb.Median(), texts.residentMb.Median(), "MB", "<= 1.05x");
                report.Note(
                    "  baseline: the bare Qt 6 window as a main window with a menu bar and a "
                    "list of one line of text");
                if (alone.error.empty())
                    report.Row("window: start to managed, tellgate-window alone",
                               alone.managedMs.Median(), texts.managedMs.Median(), "ms", "");
                report.Note(
                    "  tellgate-window started without tellgate, which starts it with an exec "
                    "once it has read the command line");
                report.Note("  medians of " + std::to_string(runs) +
                            " runs each, taking turns, all minimised, under openbox on Xvfb " +
                            screen.Name() + "; memory a second after managed");
            }
        }
    }
    XCloseDisplay(display);
    XSetErrorHandler(previous);
}

}  // namespace bench
