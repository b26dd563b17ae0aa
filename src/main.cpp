// Reads the command line, picks the backends, and runs Tellgate or talks to the copy that runs.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/vantrel_app.h"
#include "command_line.h"
#include "device/model_table.h"
#include "platform/core/control_channel.h"
#include "platform/core/signal_watch.h"
#include "platform/driver_backend.h"
#include "platform/headless/headless_shell.h"
#include "platform/headless/standard_descriptors.h"
#include "platform/key_backend.h"
#include "platform/linux/device_commands.h"
#include "platform/sim/sim_control.h"
#include "platform/sim/sim_driver.h"
#include "window_program.h"
#ifdef TELLGATE_WITH_GUI
#include "platform/qt/qt_shell.h"
#endif

namespace {

#ifdef TELLGATE_WITH_GUI
bool WantWindow(const RunOptions& options) {
    return !options.headless && platform::GuiDisplayReachable();
}

// The model rows by name, for the virtual device window.
std::vector<std::string> ModelNames() {
    std::vector<std::string> names;
    for (const DeviceModel& model : ModelTable()) names.emplace_back(model.displayName);
    return names;
}
#endif

int Run(RunOptions options, [[maybe_unused]] int& argc, [[maybe_unused]] char** argv) {
    if (WindowWanted(options.headless)) StartWindowProgram(argv);
    // Before any thread exists, so that the signals reach only the thread that watches for them.
    platform::BlockTerminationSignals();
    CVantrelApp app;
    // Another copy runs (or none can be kept out): end before opening anything that the first one
    // uses (the key record).
    if (!app.TakeInstanceLock()) return app.ExitStatus();

    std::vector<std::uint32_t> queryWords;
    for (const DeviceModel& model : ModelTable()) queryWords.push_back(model.queryWord);

    // Driver and key notes are reported in the message log (both run on the UI thread).
    auto logNote = [&app](const std::string& line) {
        if (CVantrelDlg* window = app.Window()) window->AppendLog(line);
    };
    platform::DriverBackend driver =
        platform::CreateDictDriver(options.driver, options.sim, queryWords, logNote);
    if (!driver.driver) {
        std::fprintf(stderr, "tellgate: --driver %s: %s\n", options.driver.c_str(),
                     driver.error.c_str());
        return 2;
    }

    std::unique_ptr<platform::Shell> shell;
#ifdef TELLGATE_WITH_GUI
    if (WantWindow(options))
        shell = platform::CreateQtShell(argc, argv, {driver.sim, ModelNames()});
#endif
    if (!shell) shell = std::make_unique<platform::HeadlessShell>();

    platform::KeyMachine machine = platform::ThisMachine();
    machine.layout.option = options.layout;
    platform::KeyBackend keys = platform::CreateKeyInjector(options.keys, logNote, machine);
    if (!keys.injector) {
        std::fprintf(stderr, "tellgate: %s\n", keys.error.c_str());
        return 2;
    }

    platform::ControlChannel control;
    if (driver.sim != nullptr) {
        platform::AddSimRequests(control, *driver.sim);
    } else {
        control.AddHandler("sim", [](const std::vector<std::string>&) {
            return platform::ControlReply{
                false,
                "the running Tellgate has no simulated device (it runs with --driver linux)"};
        });
    }
    DlgServices services{*driver.driver, *keys.injector, options.listenAddress, options.port,
                         keys.note};
    app.InitInstance(*shell, services, control);
    return app.ExitStatus();
}

// One line on standard error for a request that got no answer; its exit status.
int NoAnswer(const platform::ControlResult& result, const std::string& path) {
    using Outcome = platform::ControlResult::Outcome;
    switch (result.outcome) {
        case Outcome::kForeignOwner:
            std::fprintf(stderr,
                         "tellgate: %s is served by another user (uid %u), not by your Tellgate: "
                         "nothing was sent to it\n",
                         path.c_str(), static_cast<unsigned>(result.ownerUid));
            break;
        case Outcome::kTimedOut:
            std::fprintf(
                stderr,
                "tellgate: the running Tellgate did not answer within %lld seconds (at %s)\n",
                static_cast<long long>(platform::kControlTimeout.count()), path.c_str());
            break;
        case Outcome::kClosed:
            std::fprintf(stderr,
                         "tellgate: the running Tellgate closed the connection without answering "
                         "(at %s)\n",
                         path.c_str());
            break;
        default:
            std::fprintf(stderr, "tellgate: no running Tellgate answers for this user (at %s)\n",
                         path.c_str());
    }
    return 1;
}

int Request(const std::string& request) {
    std::string error;
    std::string path = platform::ControlSocketPath(&error);
    if (path.empty()) {
        std::fprintf(stderr, "tellgate: %s\n", error.c_str());
        return 1;
    }
    platform::ControlResult result = platform::SendControlRequest(path, request);
    if (!result.reached()) return NoAnswer(result, path);
    if (!result.reply.ok) {
        std::fprintf(stderr, "tellgate: %s\n", result.reply.text.c_str());
        return 1;
    }
    if (!result.reply.text.empty()) std::printf("%s\n", result.reply.text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::HoldStandardDescriptors();
    // A write to a reader that has gone (a client, the X server, `| head`) is an error to handle
    // where it happens, never a reason to end without the shutdown.
    std::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    std::optional<CommandLine> line = ParseCommandLine(argc, argv, &status);
    if (!line) return status;
    if (line->mode == CommandLine::Mode::kRun) return Run(line->run, argc, argv);
    if (line->mode == CommandLine::Mode::kDevices) {
        return platform::ListDevices(ModelTable().size(), stdout);
    }
    if (line->mode == CommandLine::Mode::kLearn) {
        return platform::LearnProfile(line->learnDevice, ModelTable().size(), stdin, stdout);
    }
    return Request(line->request);
}
