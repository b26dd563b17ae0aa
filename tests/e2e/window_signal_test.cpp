// The window program ends the ordinary way whenever SIGTERM comes: the device deactivated and
// closed, status 0, never an abort. And it starts on an X server that resets between clients.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "resetting_display.h"
#include "support/virtual_display.h"
#include "tellgate_process.h"
#include "x_windows.h"

extern char** environ;

using e2e::Tellgate;
using namespace std::chrono_literals;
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

struct Moment {
    const char* name;
    bool tray;
    bool portHeld;
    // Brings the running program to the moment; false when it could not.
    std::function<bool(Desktop&)> reach;
};

const Moment kMoments[] = {
    {"AsItStarts", false, false, [](Desktop&) { return true; }},
    {"WhileItsPortIsHeld", false, true, [](Desktop& d) { return d.Shown("socketIndication"); }},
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
};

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
    // The second start that shows the window gets the display through the environment.
    desktop.tellgate = std::make_unique<Tellgate>(std::vector<std::string>{}, port, name,
                                                  std::vector<std::string>{"DISPLAY=" + name});
    desktop.windows = std::make_unique<XWindows>(name);
    ASSERT_TRUE(moment.reach(desktop)) << "did not reach the moment";

    const int status = desktop.tellgate->Terminate();
    if (std::string(moment.name) == "AsItStarts") {
        // Before it has asked the display it has opened nothing, and the default action ends it.
        EXPECT_THAT(status, testing::AnyOf(0, kKilledBySigterm));
        return;
    }
    EXPECT_EQ(status, 0);
    auto trace = desktop.tellgate->Trace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_THAT(trace[trace.size() - 2], StartsWith("MCI_DICT_DEACTIVATE id=1"));
    EXPECT_THAT(trace.back(), StartsWith("MCI_CLOSE id=1"));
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
