#include "typing.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <string>

#include "in_process.h"
#include "measure.h"
#include "platform/xtest/xtest_keys.h"
#include "processes.h"

extern char** environ;

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr int kWarmUp = 20;  // xdotool takes tens of milliseconds a call

// A window of the virtual display that holds the keyboard focus and reads the keys that reach it,
// as the focused application would.
class FocusedClient {
  public:
    explicit FocusedClient(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (display_ == nullptr) return;
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 100, 100, 0,
                                      BlackPixel(display_, screen), WhitePixel(display_, screen));
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | FocusChangeMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XEvent event;
        const auto deadline = Clock::now() + 10s;
        while (!ready_ && Next(&event, deadline)) ready_ = event.type == FocusIn;
    }
    ~FocusedClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool Ready() const { return ready_; }

    // Reads key events until Ctrl+A has come whole: Ctrl then A pressed, then both released (in
    // either order: xdotool lets Ctrl go first), stamping the last; false when other keys came or
    // the bound passed.
    bool CtrlAReceived(Clock::time_point* at) {
        const auto deadline = Clock::now() + 2s;
        const KeySym presses[] = {XK_Control_L, XK_a};
        bool released[2] = {false, false};
        XEvent event;
        for (std::size_t seen = 0; seen < 4;) {
            if (!Next(&event, deadline)) return false;
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            *at = Clock::now();
            const KeySym keysym = XLookupKeysym(&event.xkey, 0);
            if (seen < 2) {
                if (event.type != KeyPress || keysym != presses[seen]) return false;
            } else {
                const std::size_t which = keysym == XK_a ? 1 : 0;
                if (event.type != KeyRelease || keysym != presses[which] || released[which])
                    return false;
                released[which] = true;
            }
            ++seen;
        }
        return true;
    }

  private:
    bool Next(XEvent* event, Clock::time_point deadline) {
        while (XPending(display_) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{ConnectionNumber(display_), POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return false;
        }
        XNextEvent(display_, event);
        return true;
    }

    Display* display_;
    Window window_ = 0;
    bool ready_ = false;
};

// The button's press to the release of the shortcut's last key in the client.
Step ButtonToKeys(InProcessTellgate& tellgate, FocusedClient& client) {
    return [&tellgate, &client](Clock::time_point* end) {
        tellgate.Driver().sim.PostEvent(kMicrophone, kF1Pressed, nullptr);
        const bool received = client.CtrlAReceived(end);
        tellgate.Driver().sim.PostEvent(kMicrophone, kF1Released, nullptr);
        return received;
    };
}

// `xdotool key ctrl+a`, started, to the same release in the client.
Step XdotoolToKeys(const std::string& display, FocusedClient& client) {
    return [display, &client](Clock::time_point* end) {
        std::string displayVar = "DISPLAY=" + display;
        std::vector<char*> env;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::string(*entry).rfind("DISPLAY=", 0) != 0) env.push_back(*entry);
        env.push_back(displayVar.data());
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>("xdotool"), const_cast<char*>("key"),
                        const_cast<char*>("ctrl+a"), nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv, env.data()) != 0) return false;
        const bool received = client.CtrlAReceived(end);
        int status = 0;
        waitpid(pid, &status, 0);
        return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
}

bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

}  // namespace

XTestTyping TypingFigures(Report& report, int samples) {
    XTestTyping figures{std::nan(""), std::nan("")};
    report.Section(
        "Typing: a button's shortcut (Ctrl+A) into a focused X client, by XTest, beside xdotool");
    VirtualDisplay display;
    if (display.Name().empty()) {
        report.Missing("typing figures", "Xvfb did not start");
        return figures;
    }
    if (!HaveXdotool()) {
        report.Missing("typing figures", "xdotool is not installed");
        return figures;
    }
    FocusedClient client(display.Name());
    if (!client.Ready()) {
        report.Missing("typing figures", "no focused window on " + display.Name());
        return figures;
    }
    std::string error;
    InProcessTellgate tellgate(
        [&display, &error](platform::Shell&) -> std::unique_ptr<platform::KeyInjector> {
            return platform::XTestKeys::Open(display.Name(), nullptr, &error);
        });
    int link = -1;
    std::unique_ptr<LineReader> reader;
    if (tellgate.Start()) {
        link = ConnectLoopback(tellgate.Port());
        reader = std::make_unique<LineReader>(link);
    }
    // The shortcut is stored on the UI thread before the reply to the next line is sent.
    if (link < 0 || !reader->WaitForCount(1, 5s) || !WriteAll(link, "sethk f1=a+ctrl\nstatus\n") ||
        !reader->WaitForCount(2, 5s)) {
        report.Missing("typing figures", "the client link did not answer " + error);
        return figures;
    }
    // Tellgate's samples first, then xdotool's: taken in turn, the sample after each xdotool
    // process came out many times slower (a p99 of milliseconds), which measured xdotool, not
    // Tellgate.
    const Samples typed = InARow(samples, ButtonToKeys(tellgate, client), kWarmUp);
    const Samples xdotool = InARow(samples, XdotoolToKeys(display.Name(), client), kWarmUp);
    if (typed.values.empty() || xdotool.values.empty()) {
        report.Missing("typing figures", "a shortcut did not arrive whole " + error);
        return figures;
    }
    const std::string figure = "button event to the shortcut's last key in the client";
    report.Row(figure + ", median", typed.Median(), xdotool.Median(), "us", "");
    report.Row(figure + ", p99", typed.Percentile(99), xdotool.Percentile(99), "us", "< 1000 us");
    report.Note("baseline: `xdotool key ctrl+a` to the same key in the same client; " +
                std::to_string(typed.values.size()) +
                " samples of each, Tellgate's first, under Xvfb " + display.Name());
    return {typed.Median(), typed.Percentile(99)};
}

}  // namespace bench
