#include "app/vantrel_app.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "link/server.h"
#include "platform/core/control_channel.h"
#include "platform/core/parse_number.h"
#include "platform/core/signal_watch.h"
#include "platform/shell.h"

namespace {

std::atomic<CVantrelDlg*> g_runningWindow{nullptr};

// A library may end the process from within the loop (Qt calls exit() once its X connection has
// broken): the lamps still go off and the driver is closed. Only on the UI thread, where every
// driver call belongs; from any other thread the process ends as it would have.
void ShutDownOnExit() {
    CVantrelDlg* window = g_runningWindow.exchange(nullptr);
    if (window != nullptr && window->IsUiThread()) window->ShutDownForExit();
}

}  // namespace

bool CVantrelApp::TakeInstanceLock() {
    lockTaken_ = true;
    using Outcome = platform::InstanceLock::Outcome;
    std::string error, note;
    Outcome outcome = m_hMutex.Acquire("Vantrel.exe", &error, &note);
    if (!note.empty()) std::fprintf(stderr, "tellgate: %s\n", note.c_str());
    if (outcome != Outcome::kFailed) return outcome == Outcome::kAcquired;
    // Without the lock nothing would keep a second copy from running beside this one.
    std::fprintf(stderr, "tellgate: no instance lock, so not starting: %s\n", error.c_str());
    exitStatus_ = 1;
    return false;
}

bool CVantrelApp::InitInstance(platform::Shell& shell, DlgServices services,
                               platform::ControlChannel& control) {
    // Another copy running: end at once, silently.
    if (!lockTaken_ && !TakeInstanceLock()) return false;

    window_ = std::make_unique<CVantrelDlg>(shell, std::move(services));
    platform::SetMainWindow(window_.get());
    static const bool exitHandled = std::atexit(ShutDownOnExit) == 0;
    if (exitHandled) g_runningWindow = window_.get();
    ServeCommands(control);
    platform::SignalWatch signals;
    signals.Start(shell, [this](int) { window_->PostMessage(WM_CLOSE, 0, 0); });

    window_->DoModal();
    if (!window_->StartedUp()) exitStatus_ = 1;

    signals.Stop();
    control.Stop();
    // The server thread may still use the window until it has ended: only then does it go.
    JoinServer();
    g_runningWindow = nullptr;
    platform::SetMainWindow(nullptr);
    window_.reset();
    return false;
}

void CVantrelApp::ServeCommands(platform::ControlChannel& control) {
    CVantrelDlg& window = *window_;
    control.AddHandler("command", [&window](const std::vector<std::string>& args) {
        auto id = args.size() == 1 ? platform::ParseNumber(args[0], 0xFFFF) : std::nullopt;
        if (!id) return platform::ControlReply{false, "usage: command ID (a number to 65535)"};
        // A flood of requests waits for the window rather than being lost.
        if (!window.PostMessageWaiting(WM_COMMAND, *id, 0))
            return platform::ControlReply{
                false, window.IsDestroyed() ? "the window is closing" : "the queue is full"};
        return platform::ControlReply{true, ""};
    });
    // Another start of the program brings this one's window to the front instead.
    // The channel hands on the words after the request's own: "show TOKEN" gives the token alone.
    control.AddHandler("show", [&window](const std::vector<std::string>& args) {
        bool shown = false;
        const std::string token = args.size() == 1 ? platform::ActivationToken(args[0]) : "";
        if (!window.Send([&] { shown = window.GetShell().BringToFront(token); }))
            return platform::ControlReply{false, "its window is closing"};
        return shown ? platform::ControlReply{true, ""}
                     : platform::ControlReply{false, "it runs without a window"};
    });
    std::string error;
    std::string path = platform::ControlSocketPath(&error);
    if (path.empty() || !control.Start(path, &error, &window.GetShell()))
        std::fprintf(stderr, "tellgate: no control channel: %s\n", error.c_str());
}
