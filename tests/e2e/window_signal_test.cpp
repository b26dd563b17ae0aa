// The window program ends the ordinary way whenever SIGTERM comes: the device deactivated and
// closed, status 0, never an abort. And it starts on an X server that resets between clients.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "resetting_display.h"
#include "support/virtual_display.h"
#include "tellgate_process.h"
#include "x_windows.h"

extern char** environ;

using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

constexpr int kKilledBySigterm = 128 + 15;

// xdotool on the display, as a person at the keyboard; false when it is missing or failed.
bool Xdotool(const std::string& display, std::vector<std::string> args) {
    std::vector<std::string> env =
        e2e::ChangedEnvironment(e2e::OwnEnvironment(), {"DISPLAY=" + display});
    args.insert(args.begin(), "xdotool");
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, e2e::Pointers(args).data(),
                     e2e::Pointers(env).data()) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool XdotoolInstalled() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/xdotool").c_str(), X_OK) == 0) return true;
    return false;
}

// A program of the test's own that holds a port on 127.0.0.1, as another user's server might.
struct HeldPort {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    HeldPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd); }
};

// A desktop with the window program running on it.
struct Desktop {
    VirtualDisplay display;
    std::unique_ptr<WindowManager> manager;
    std::unique_ptr<TrayHost> tray;
    std::unique_ptr<HeldPort> held;
    std::unique_ptr<Tellgate> tellgate;
    std::unique_ptr<XWindows> windows;
    std::unique_ptr<e2e::Client> client;

    // The window shown, as a second start shows it, and given the keyboard.
    bool ShowWindow() {
        unsigned long window = 0;
        if (!e2e::Eventually([&] { return (window = windows->Find("Tellgate (c)")) != 0; }))
            return false;
        if (tellgate->Cli({"--port", "0"}).status != 0) return false;
        return e2e::Eventually([&] { return windows->Viewable(window); }) &&
               Xdotool(display.Name(), {"windowactivate", "--sync", std::to_string(window)});
    }
    // A menu entry chosen with the keyboard: `path` after Alt, as "Down Return" for File's first.
    bool Choose(std::vector<std::string> keys, const std::string& opens) {
        keys.insert(keys.begin(), {"key", "alt"});
        return ShowWindow() && Xdotool(display.Name(), keys) && Shown(opens);
    }
    bool Shown(const std::string& caption) {
        return e2e::Eventually([&] {
            unsigned long window = windows->Find(caption);
            return window != 0 && windows->Viewable(window);
        });
    }
};

// The shutdown of a run that had opened and activated the device: the lamps off, then these.
const std::vector<std::string> kOrdinaryEnd = {"MCI_DICT_DEACTIVATE id=1", "MCI_CLOSE id=1"};

struct Moment {
    const char* name;
    bool tray = false;
    bool portHeld = false;
    // Brings the running program to the moment; false when it could not.
    std::function<bool(Desktop&)> reach;
    std::vector<std::string> args = {};
    const char* settings = nullptr;  // the user's settings file, where the moment has one
    int signal = SIGTERM;
    int status = 0;
    // How the driver's trace ends (each line by its beginning); with `wholeTrace`, all of it.
    std::vector<std::string> traceEnd = kOrdinaryEnd;
    bool wholeTrace = false;
    const char* error = nullptr;  // a piece of the line it says on standard error, if any
};

const Moment kMoments[] = {
    {"AsItStarts", false, false, [](Desktop&) { return true; }},
    {"WhileItsPortIsHeld", false, true, [](Desktop& d) { return d.Shown("socketIndication"); }},
    // The link's failure box, which waits for OK on the link's thread: bind() refuses an address
    // that is no address of this machine (one kept for documentation).
    {.name = "WhileTheLinksFailureBoxIsUp",
     .reach = [](Desktop& d) { return d.Shown("socketIndication"); },
     .args = {"--listen", "192.0.2.1"}},
    {"OnceItListens", false, false,
     [](Desktop& d) { return e2e::Eventually([&] { return d.tellgate->Port() != 0; }); }},
    {"WithAClientConnected", false, false,
     [](Desktop& d) {
         d.client = std::make_unique<e2e::Client>(d.tellgate->Port());
         return d.client->ReadLine() == "VERSION 1.2";
     }},
    {"WithSettingsOpen", false, false,
     [](Desktop& d) {
         return d.Choose({"Down", "Return"}, "Tellgate Settings");
     }},
    {"WithSettingsOpenAndATray", true, false,
     [](Desktop& d) {
         return d.Choose({"Down", "Return"}, "Tellgate Settings");
     }},
    {"WithDevicesOpen", false, false,
     [](Desktop& d) {
         return d.Choose({"Right", "Down", "Down", "Return"}, "Devices");
     }},
    {"WithDevicesOpenAndATray", true, false,
     [](Desktop& d) {
         return d.Choose({"Right", "Down", "Down", "Return"}, "Devices");
     }},
    {"WithTheTraysNoticeUp", true, false,
     [](Desktop& d) {
         if (!d.ShowWindow()) return false;
         d.windows->AskToClose(d.windows->Find("Tellgate (c)"));
         return d.Shown("Tellgate runs on");
     }},
    // The boxes at start, before the window or the device is up, end with their path's status.
    {.name = "WithTheSettingsMistakeBoxUp",
     .reach = [](Desktop& d) { return d.Shown("Tellgate settings"); },
     .settings = "port = \"x\"\n",
     .status = 2,
     .traceEnd = {},
     .wholeTrace = true,
     .error = "tellgate.toml:1:8: port: not a number"},
    {.name = "WithTheSettingsMistakeBoxUpOnSighup",
     .reach = [](Desktop& d) { return d.Shown("Tellgate settings"); },
     .settings = "port = \"x\"\n",
     .signal = SIGHUP,
     .status = 2,
     .traceEnd = {},
     .wholeTrace = true,
     .error = "tellgate.toml:1:8: port: not a number"},
    // No X client's name begins so but the box's while no window is up.
    {.name = "WithTheKeysBoxUpOnSigint",
     .reach = [](Desktop& d) { return d.Shown("Tellgate"); },
     .args = {"--keys", "record:/proc/self/none/keys"},
     .signal = SIGINT,
     .status = 2,
     .traceEnd = {},
     .wholeTrace = true,
     .error = "--keys record:/proc/self/none/keys: cannot write"},
    // The driver's failures: what did open is shut down as after OK.
    {.name = "WithTheOpenFailureBoxUp",
     .reach = [](Desktop& d) { return d.Shown("Opening MCI Device"); },
     .args = {"--sim-open-error", "263"},
     .status = 1,
     .traceEnd = {"MCI_OPEN id=0 flags=0x00002100 type=DictCtrl device=0 result=263",
                  "MCI_DICT_SET_LED id=0", "MCI_DICT_DEACTIVATE id=0", "MCI_CLOSE id=0"},
     .wholeTrace = true},
    {.name = "WithTheActivationFailureBoxUp",
     .reach = [](Desktop& d) { return d.Shown("Activate MCI Device"); },
     .args = {"--sim-activate-error", "263"},
     .status = 1,
     .traceEnd = {"MCI_OPEN id=0 flags=0x00002100 type=DictCtrl device=1 result=0",
                  "MCI_DICT_ACTIVATE id=1 flags=0x00000000 window=set result=263",
                  "MCI_DICT_SET_LED id=1 flags=0x00010000 block={0,1} result=0",
                  "MCI_DICT_DEACTIVATE id=1", "MCI_CLOSE id=1"},
     .wholeTrace = true},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

class SigtermAt : public testing::TestWithParam<Moment> {};

TEST_P(SigtermAt, EndsTheWindowProgramTheOrdinaryWay) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (!XdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    const Moment& moment = GetParam();
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.display.Start(&error)) << error;
    const std::string name = desktop.display.Name();
    desktop.manager = std::make_unique<WindowManager>(name);
    if (moment.tray) {
        desktop.tray = std::make_unique<TrayHost>(name);
        ASSERT_TRUE(desktop.tray->Running());
    }
    std::uint16_t port = 0;
    if (moment.portHeld) {
        desktop.held = std::make_unique<HeldPort>();
        ASSERT_NE(port = desktop.held->port, 0);
    }
    std::optional<e2e::ConfigHome> config;
    // The second start that shows the window gets the display through the environment.
    std::vector<std::string> environment{"DISPLAY=" + name};
    if (moment.settings != nullptr)
        environment.push_back(config.emplace(moment.settings).Variable());
    desktop.tellgate = std::make_unique<Tellgate>(moment.args, port, name, environment);
    desktop.windows = std::make_unique<XWindows>(name);
    ASSERT_TRUE(moment.reach(desktop)) << "did not reach the moment";

    kill(desktop.tellgate->Pid(), moment.signal);
    const int status = desktop.tellgate->WaitForExit();
    if (moment.error != nullptr) {
        EXPECT_THAT(desktop.tellgate->Errors().WaitForPrefix("tellgate: ").value_or(""),
                    HasSubstr(moment.error));
    }
    if (std::string(moment.name) == "AsItStarts") {
        // Before it has asked the display it has opened nothing, and the default action ends it.
        EXPECT_THAT(status, testing::AnyOf(0, kKilledBySigterm));
        return;
    }
    EXPECT_EQ(status, moment.status);
    const std::vector<std::string> trace = desktop.tellgate->Trace();
    const std::vector<std::string>& expected = moment.traceEnd;
    if (moment.wholeTrace) {
        ASSERT_EQ(trace.size(), expected.size()) << testing::PrintToString(trace);
    } else {
        ASSERT_GE(trace.size(), expected.size()) << testing::PrintToString(trace);
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_THAT(trace[trace.size() - expected.size() + i], StartsWith(expected[i]));
}

INSTANTIATE_TEST_SUITE_P(Window, SigtermAt, testing::ValuesIn(kMoments),
                         [](const testing::TestParamInfo<Moment>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// An X server resets when its last client leaves (Xvfb without -noreset does), dropping the
// connections made meanwhile: the connection that found the display stays open until the window
// has its own, or Qt's would be dropped and Qt would end the process with abort().
TEST(Window, StartsOnAServerThatResetsWhenItsLastClientLeaves) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay real;
    std::string error;
    ASSERT_TRUE(real.Start(&error)) << error;
    // Longer than any start: every connection after the first gap is dropped.
    ResettingDisplay display(real.Name(), 60s);
    ASSERT_TRUE(display.Start(&error)) << error;
    // Qt would hand the server shared memory through the connection, which the stand-in does not
    // pass on.
    Tellgate tellgate({"--keys", "none"}, 0, display.Name(), {"QT_XCB_NO_MITSHM=1"});
    ASSERT_TRUE(e2e::Eventually(
        [&] { return tellgate.Trace().size() >= 2 || tellgate.WaitForExit(0ms) >= 0; }));
    EXPECT_EQ(tellgate.WaitForExit(0ms), -1) << "the window program ended";
    EXPECT_EQ(tellgate.Program(), "tellgate-window");
    EXPECT_EQ(display.Dropped(), 0);
    EXPECT_EQ(tellgate.Terminate(), 0);
}

// A server that takes no more clients once the display has been asked (one that has as many as it
// can take): Qt cannot start its platform, and the window program ends with its reason.
TEST(Window, AServerThatRefusesTheWindowsConnectionEndsItWithItsReason) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay real;
    std::string error;
    ASSERT_TRUE(real.Start(&error)) << error;
    ResettingDisplay display(real.Name(), 0ms, 1);
    ASSERT_TRUE(display.Start(&error)) << error;
    Tellgate tellgate({"--keys", "none"}, 0, display.Name(), {"QT_XCB_NO_MITSHM=1"});
    EXPECT_EQ(tellgate.WaitForExit(), 1);
    EXPECT_TRUE(tellgate.Errors().WaitForPrefix("tellgate: the window cannot start: "));
    EXPECT_EQ(display.Dropped(), 1);
}
