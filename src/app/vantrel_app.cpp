#include "app/vantrel_app.h"

#include <cstdio>
#include <memory>

#include "link/server.h"
#include "platform/core/control_channel.h"
#include "platform/core/signal_watch.h"
#include "platform/core/parse_number.h"

CVantrelApp::CVantrelApp(platform::Shell& shell, DlgServices services,
                         platform::ControlChannel& control)
    : shell_(shell), services_(std::move(services)), control_(control) {}

bool CVantrelApp::InitInstance() {
    // Another copy running: end at once, silently.
    if (m_hMutex.Acquire("Vantrel.exe") == platform::InstanceLock::Outcome::kAlreadyHeld)
        return false;

    auto window = std::make_unique<CVantrelDlg>(shell_, services_);
    platform::SetMainWindow(window.get());
    ServeCommands(*window);
    platform::SignalWatch signals;
    signals.Start([&window](int) { window->PostMessage(WM_CLOSE, 0, 0); });

    window->DoModal();
    if (!window->StartedUp()) exitStatus_ = 1;

    signals.Stop();
    control_.Stop();
    // The server thread may still use the window until it has ended: only then does it go.
    JoinServer();
    platform::SetMainWindow(nullptr);
    return false;
}

void CVantrelApp::ServeCommands(CVantrelDlg& window) {
    control_.AddHandler("command", [&window](const std::vector<std::string>& args) {
        auto id = args.size() == 1 ? platform::ParseNumber(args[0], 0xFFFF) : std::nullopt;
        if (!id) return platform::ControlReply{false, "usage: command ID (a number to 65535)"};
        if (!window.PostMessage(WM_COMMAND, *id, 0))
            return platform::ControlReply{false, "the window is closing"};
        return platform::ControlReply{true, ""};
    });
    std::string error;
    std::string path = platform::ControlSocketPath(&error);
    if (path.empty() || !control_.Start(path, &error))
        std::fprintf(stderr, "tellgate: no control channel: %s\n", error.c_str());
}
