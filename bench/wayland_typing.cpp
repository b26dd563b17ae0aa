// The Wayland backends' typing figures: the button's press to the shortcut's last key where it
// lands, read from the landing place's standard output (the window's recorded keys, the stand-in
// portal's recorded calls) through a socket, stamped as each line arrives.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>

#include "in_process.h"
#include "measure.h"
#include "platform/portal/portal_keys.h"
#include "platform/uinput/keymap.h"
#include "platform/wayland/virtual_keyboard.h"
#include "session_processes.h"
#include "typing.h"

extern char** environ;

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr int kWarmUp = 20;

// A program whose standard output is a socket that a LineReader stamps.
class StampedProgram {
  public:
    StampedProgram(std::vector<std::string> argv, const std::vector<std::string>& extraEnv) {
        int fds[2];
        // Close-on-exec keeps both descriptors out of the child; the copy that adddup2 makes as
        // descriptor 1 does not inherit the flag and stays open. On failure pid_ is still -1, so
        // Lines() returns null.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string item = *entry;
            // The equals sign stays in the name, so that an extra "DISPLAY=:5" replaces DISPLAY
            // but leaves a variable whose name merely begins with it.
            const std::string name = item.substr(0, item.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : extraEnv)
                replaced = replaced || extra.starts_with(name);
            if (!replaced) env.push_back(item);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // These hold pointers into argv and env, so neither may change between here and the spawn.
        std::vector<char*> args, envp;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        for (auto& item : env) envp.push_back(item.data());
        envp.push_back(nullptr);
        // A failed spawn leaves pid_ unspecified, hence the reset to -1. The path is used as
        // given, with no search of PATH.
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy closed, the child holds the only write end, and reading fds[0]
        // reaches end of stream when the child exits.
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::make_unique<LineReader>(fd_);
    }
    ~StampedProgram() {
        // The test matters beyond tidiness: kill() with -1 would signal every process this user
        // may signal. The child is ended first, which closes its end of the socket, and the reader
        // goes before the descriptor it was given is closed.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        reader_.reset();
        if (fd_ >= 0) close(fd_);
    }
    // Null when the program did not start. Callers check this before WaitFor, which uses reader_
    // unchecked.
    LineReader* Lines() { return pid_ > 0 ? reader_.get() : nullptr; }
    // Waits for a line equal to `line` from index `from` on; its index, or -1 past the bound.
    long WaitFor(const std::string& line, std::size_t from, std::chrono::milliseconds bound) {
        const auto until = Clock::now() + bound;
        for (std::size_t next = from; Clock::now() < until;) {
            // The line at index n exists once n + 1 lines have come. Waiting in 50 ms slices lets
            // the loop look at its deadline again, so it may overrun the bound by about one slice.
            if (!reader_->WaitForCount(next + 1, 50ms)) continue;
            if (reader_->Line(next).text == line) return static_cast<long>(next);
            ++next;
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::unique_ptr<LineReader> reader_;
};

// The button's press to the line that says the shortcut's last key landed.
Step ButtonToLine(InProcessTellgate& tellgate, StampedProgram& landing, const std::string& last) {
    // The step keeps references to tellgate and landing, which must outlive it, but its own copy
    // of the line to wait for.
    return [&tellgate, &landing, last](Clock::time_point* end) {
        // Counted before the press, so that the same line left by an earlier sample cannot match.
        const std::size_t from = landing.Lines()->Count();
        tellgate.Driver().sim.PostEvent(kMicrophone, kF1Pressed, nullptr);
        const long at = landing.WaitFor(last, from, 2s);
        // Sent even when the line did not come, so that the button is not left held down.
        tellgate.Driver().sim.PostEvent(kMicrophone, kF1Released, nullptr);
        // The end is the reader's stamp on the matching line, not the time now, which keeps
        // WaitFor's own delay out of the sample.
        if (at < 0) return false;
        *end = landing.Lines()->Line(static_cast<std::size_t>(at)).at;
        return true;
    };
}

// Binds f1 to Ctrl+A on the started Tellgate and takes the samples; empty samples when something
// did not answer.
Samples Measure(InProcessTellgate& tellgate, StampedProgram& landing, const std::string& last,
                int samples) {
    const int link = ConnectLoopback(tellgate.Port());
    if (link < 0) return {};
    LineReader reader(link);
    Samples taken;
    // The first line is the greeting and the second the answer to "status". Since that answer
    // follows the storing of the shortcut, no sample can start before f1 is bound.
    if (reader.WaitForCount(1, 5s) && WriteAll(link, "sethk f1=a+ctrl\nstatus\n") &&
        reader.WaitForCount(2, 5s))
        taken = InARow(samples, ButtonToLine(tellgate, landing, last), kWarmUp);
    close(link);
    return taken;
}

void Rows(Report& report, const std::string& backend, const Samples& typed,
          const XTestTyping& xtest, const std::string& where) {
    // XTest's figures take the baseline column: 150 us beside its 100 us prints 1.50x. Where XTest
    // was not measured its NaN prints as a dash, and this backend's own figure still appears.
    const std::string figure = backend + ": button event to the shortcut's last key";
    report.Row(figure + ", median", typed.Median(), xtest.median, "us", "");
    report.Row(figure + ", p99", typed.Percentile(99), xtest.p99, "us", "< 1000 us");
    report.Note(backend + ": " + std::to_string(typed.values.size()) + " samples, " + where);
}

void VirtualKeyboardFigures(Report& report, int samples, const XTestTyping& xtest) {
    // Each stage needs the one before it, and the first that fails prints one "not measured" row
    // and ends the function. Locals are destroyed in reverse, so Tellgate and the window go before
    // the compositor they connect to.
    wayland_test::HeadlessSway sway("us");
    if (!sway.Unavailable().empty()) return report.Missing("virtual-keyboard", sway.Unavailable());
    StampedProgram window({KEY_RECORDER}, {"WAYLAND_DISPLAY=" + sway.Socket()});
    if (window.Lines() == nullptr || window.WaitFor("ready", 0, 10s) < 0)
        return report.Missing("virtual-keyboard", "the recording window did not come up");
    std::string error;
    InProcessTellgate tellgate([&](platform::Shell& loop) {
        platform::VirtualKeyboardSetup setup{sway.Socket(), {"us", {}}, {},
                                             &loop,         nullptr,    nullptr};
        return platform::OpenVirtualKeyboard(setup, &error);
    });
    if (!tellgate.Start())
        return report.Missing("virtual-keyboard", "Tellgate did not start " + error);
    // Control's release is the last event of the shortcut. The text must equal the recorder's line
    // exactly; otherwise each wait runs to its 2 s bound and no sample is taken.
    const Samples typed = Measure(tellgate, window, "up Control_L ctrl (key 29)", samples);
    if (typed.values.empty())
        return report.Missing("virtual-keyboard", "a shortcut did not arrive whole " + error);
    Rows(report, "virtual-keyboard", typed, xtest,
         "into a native window of a headless sway, read through its standard output");
}

void PortalFigures(Report& report, int samples, const XTestTyping& xtest) {
    wayland_test::PrivateBus bus;
    if (bus.Address().empty()) return report.Missing("portal", "dbus-daemon did not start");
    const std::string address = "DBUS_SESSION_BUS_ADDRESS=" + bus.Address();
    StampedProgram portal({STAND_IN_PORTAL}, {address});
    if (portal.Lines() == nullptr || portal.WaitFor("ready", 0, 10s) < 0)
        return report.Missing("portal", "the stand-in portal did not start");
    std::string error;
    // Set by the notes callback and polled below, so it is atomic in case they run on different
    // threads. Declared before tellgate, it outlives the callback that refers to it.
    std::atomic<bool> accepted{false};
    InProcessTellgate tellgate([&](platform::Shell& loop) {
        platform::PortalSetup setup;
        setup.loop = &loop;
        setup.busAddress = bus.Address();
        setup.stateDir = bus.Dir() + "/state";
        // The portal's consent is recognised by the opening words of this note; if they change,
        // the wait below runs its full 10 s and the figures are reported missing.
        setup.notes = [&accepted](const std::string& line) {
            if (line.starts_with("Keys: the desktop lets")) accepted = true;
        };
        return platform::OpenPortalKeys(setup, &error);
    });
    if (!tellgate.Start()) return report.Missing("portal", "Tellgate did not start " + error);
    // A successful Start() does not mean that the portal has agreed yet, so sampling waits for the
    // note.
    const auto until = Clock::now() + 10s;
    while (!accepted && Clock::now() < until) std::this_thread::sleep_for(1ms);
    if (!accepted) return report.Missing("portal", "the stand-in portal did not answer " + error);
    // Key code 29 with state 0 is Control's release, the same last event that the virtual
    // keyboard's samples end on.
    const Samples typed = Measure(tellgate, portal, "NotifyKeyboardKeycode 29 0", samples);
    if (typed.values.empty())
        return report.Missing("portal", "a shortcut did not arrive whole " + error);
    Rows(report, "portal", typed, xtest,
         "to the stand-in portal's record of NotifyKeyboardKeycode on a bus of its own (the "
         "desktop's own typing is not in it)");
}

}  // namespace

void WaylandTypingFigures(Report& report, int samples, const XTestTyping& xtest) {
    report.Section("Typing on Wayland: the same shortcut, beside XTest's figures above");
    // The two are independent: when one backend cannot be measured, the other still runs. The
    // first one's sway, window and Tellgate are gone before the second starts its own.
    VirtualKeyboardFigures(report, samples, xtest);
    PortalFigures(report, samples, xtest);
}

}  // namespace bench
