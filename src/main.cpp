// Reads the command line, picks the backends, and runs Tellgate or talks to the copy that runs.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/vantrel_app.h"
#include "command_line.h"
#include "device/model_table.h"
#include "platform/core/control_channel.h"
#include "platform/core/escape.h"
#include "platform/core/program_files.h"
#include "platform/core/signal_watch.h"
#include "platform/driver_backend.h"
#include "platform/headless/headless_shell.h"
#include "platform/headless/standard_descriptors.h"
#include "platform/key_backend.h"
#include "platform/linux/linux_module.h"
#include "platform/modules/module_loader.h"
#include "platform/sim/sim_control.h"
#include "platform/sim/sim_driver.h"
#include "platform/socket/listen_address.h"
#include "platform/status_board.h"
#include "running_copy.h"
#include "window_program.h"
#ifdef TELLGATE_WITH_GUI
#include "platform/qt/qt_shell.h"
#endif

namespace {

bool WantWindow([[maybe_unused]] const RunOptions& options) {
#ifdef TELLGATE_WITH_GUI
    return !options.headless && platform::GuiDisplayReachable();
#else
    return false;
#endif
}

#ifdef TELLGATE_WITH_GUI
// The model rows by name, for the virtual device window.
std::vector<std::string> ModelNames() {
    std::vector<std::string> names;
    for (const DeviceModel& model : ModelTable()) names.emplace_back(model.displayName);
    return names;
}
#endif

struct RunEnd {
    int status = 0;
    bool restart = false;  // the window's Settings dialog asked to start again
};

// A mistake that stops the start, on standard error: escaped as the log is, since it quotes what a
// file or the command line said.
void SayError(const std::string& text) {
    const std::string line = "tellgate: " + platform::EscapeControlBytes(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The settings of this start, or none (said on standard error, and in a box where a window
// would have been shown, since a menu entry's standard error is read by nobody).
std::optional<SettingsSources> StartSettings(const RunOptions& options, [[maybe_unused]] int& argc,
                                             [[maybe_unused]] char** argv) {
    SettingsSources sources;
    std::string error;
    if (LoadRunSettings(options, &sources, &error)) return sources;
    SayError(error);
#ifdef TELLGATE_WITH_GUI
    // As standard error says it: a box keeps its line feeds, and one quoted from the file (in a
    // key) would break the error's line there.
    if (WantWindow(options))
        platform::CreateQtShell(argc, argv)
            ->ShowMessageBox("Tellgate settings", platform::EscapeControlBytes(error));
#endif
    return std::nullopt;
}

void AddControlRequests(platform::ControlChannel& control, platform::SimDriver* sim) {
    if (sim != nullptr) {
        platform::AddSimRequests(control, *sim);
        return;
    }
    control.AddHandler("sim", [](const std::vector<std::string>&) {
        return platform::ControlReply{
            false, "the running Tellgate has no simulated device (it runs with --driver linux)"};
    });
}

RunEnd Run(const RunOptions& options, int& argc, char** argv) {
    // Before any thread exists, so that the signals reach only the thread that watches for them;
    // before the exec too, so that a signal that comes meanwhile waits for the window program's
    // loop (a blocked signal stays pending across exec) rather than end it before its shutdown.
    // Not before the display is asked, which a server that hangs could make wait for ever.
    const bool windowWanted = WindowWanted(options.headless);
    platform::BlockTerminationSignals();
    if (windowWanted) StartWindowProgram(argv);
    // A mistake in the settings is told whether or not another copy runs.
    std::optional<SettingsSources> sources = StartSettings(options, argc, argv);
    if (!sources) return {2};
    CVantrelApp app;
    // Another copy runs (or none can be kept out): end before opening anything that the first one
    // uses (the key record), bringing the first one's window to the front.
    if (!app.TakeInstanceLock()) {
        if (app.ExitStatus() == 0) {
            ShowRunningCopy(WantWindow(options));
            ReportOptionsNotApplied(options.given, sources->Effective(), options.simOptions);
        }
        return {app.ExitStatus()};
    }
    const Settings settings = sources->Effective();

    std::vector<std::uint32_t> queryWords;
    for (const DeviceModel& model : ModelTable()) queryWords.push_back(model.queryWord);

    // Driver and key notes are reported in the message log (both run on the UI thread).
    auto logNote = [&app](const std::string& line) {
        if (CVantrelDlg* window = app.Window()) window->AppendLog(line);
    };
    platform::DriverBackend driver =
        platform::CreateDictDriver(settings.driver, options.sim, queryWords, logNote);
    if (!driver.driver) {
        const std::string setting =
            platform::NameSettingAt("driver", settings.driver, sources->Origin("driver"));
        SayError(setting + ": " + driver.error);
        return {2};
    }

    RunEnd end;
    std::unique_ptr<platform::Shell> shell;
#ifdef TELLGATE_WITH_GUI
    if (WantWindow(options)) {
        platform::WindowSettings window{&*sources, [&end] { end.restart = true; },
                                        ButtonBindings(BoundButtons(settings)).Summary()};
        shell = platform::CreateQtShell(
            argc, argv, {driver.sim, ModelNames()}, window,
            platform::CreateDeviceTools(ModelTable().size(), driver.sim == nullptr));
    }
#endif
    if (!shell) shell = std::make_unique<platform::HeadlessShell>();

    platform::KeyMachine machine = platform::ThisMachine();
    machine.layout.option = settings.layout;
    machine.layout.optionOrigin = sources->Origin("layout");
    // The compositor's and the session bus's events are read in the loop the shell runs.
    machine.loop = shell.get();
    platform::KeyBackend keys =
        platform::CreateKeyInjector(settings.keys, logNote, machine, sources->Origin("keys"));
    if (!keys.injector) {
        SayError(keys.error);
        // A choice saved in the Settings dialog may not work here: say so where it was made.
        if (WantWindow(options)) shell->ShowMessageBox("Tellgate", keys.error);
        return {2};
    }

    platform::ControlChannel control;
    AddControlRequests(control, driver.sim);
    // For a second start that was given options: what this copy runs with.
    control.AddHandler("settings", [settings](const auto&) {
        return platform::ControlReply{true,
                                      SettingsReply(settings, platform::Status().Get().listening)};
    });
    // The settings were checked at start, so the name (localhost) has its numeric address.
    DlgServices services{*driver.driver,
                         *keys.injector,
                         platform::ListenAddress(settings.listen).value_or(settings.listen),
                         settings.port,
                         keys.note,
                         BoundButtons(settings)};
    app.InitInstance(*shell, services, control);
    end.status = app.ExitStatus();
    return end;
}

// Starts this program again with the arguments it was first given, once every part of this run
// has ended: the instance lock, the port and the device are free again.
int Restart(const std::vector<std::string>& args) {
    std::string program = platform::OwnProgramPath();
    if (program.empty()) program = args[0];
    std::vector<char*> pointers;
    for (const std::string& arg : args) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    execv(program.c_str(), pointers.data());
    std::fprintf(stderr, "tellgate: cannot start again (%s: %s)\n", program.c_str(),
                 std::strerror(errno));
    return 1;
}

int CannotLoad(const std::string& why) {
    std::fprintf(stderr, "tellgate: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::HoldStandardDescriptors();
    // A write to a reader that has gone (a client, the X server, `| head`) is an error to handle
    // where it happens, never a reason to end without the shutdown.
    std::signal(SIGPIPE, SIG_IGN);
    // As given: Qt takes its own options out of argv.
    const std::vector<std::string> args(argv, argv + argc);
    int status = 0;
    std::optional<CommandLine> line = ParseCommandLine(argc, argv, &status);
    if (!line) return status;
    std::string why;
    if (line->mode == CommandLine::Mode::kRun) {
        RunEnd end = Run(line->run, argc, argv);
        return end.restart ? Restart(args) : end.status;
    }
    if (line->mode == CommandLine::Mode::kDevices) {
        auto* list =
            TELLGATE_MODULE_ENTRY("linux-driver", tellgate_linux_driver_list_devices, &why);
        return list != nullptr ? list(ModelTable().size(), stdout) : CannotLoad(why);
    }
    if (line->mode == CommandLine::Mode::kLearn) {
        auto* learn =
            TELLGATE_MODULE_ENTRY("linux-driver", tellgate_linux_driver_learn_profile, &why);
        return learn != nullptr ? learn(line->learnDevice, ModelTable().size(), stdin, stdout)
                                : CannotLoad(why);
    }
    return Request(line->request);
}
