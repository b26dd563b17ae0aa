// With a display, tellgate runs its window as the window program, and ends through the shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/virtual_display.h"
#include "tellgate_process.h"
#include "x_windows.h"

using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::StartsWith;

TEST(Window, WithADisplayTheWindowProgramRunsAndEndsThroughTheShutdown) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    Tellgate tellgate({}, 0, display.Name());
    // Running means the device was activated, and the process is by then the window program.
    ASSERT_TRUE(e2e::Eventually([&] { return tellgate.Trace().size() >= 2; }));
    EXPECT_EQ(tellgate.Program(), "tellgate-window");
    e2e::Client client(tellgate.Port());
    EXPECT_EQ(client.ReadLine(), "VERSION 1.2");
    EXPECT_EQ(tellgate.Terminate(), 0);
    auto trace = tellgate.Trace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_THAT(trace.back(), StartsWith("MCI_CLOSE id=1"));
    EXPECT_THAT(trace[trace.size() - 2], StartsWith("MCI_DICT_DEACTIVATE id=1"));
}

// Started from a terminal, where the window is not seen: one line there says where it runs.
// (Without a terminal, the other tests' standard error stays empty.)
TEST(Window, StartedFromATerminalItSaysWhereItRuns) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    Tellgate tellgate({}, display.Name(), e2e::TerminalErrors{});
    ASSERT_TRUE(e2e::Eventually([&] { return tellgate.Trace().size() >= 2; }));
    EXPECT_TRUE(tellgate.Errors().WaitFor(
        "tellgate: running in its window, minimised (its icon is in the tray where there is one); "
        "the message log is there; `tellgate` run again brings the window forward."));
    EXPECT_EQ(tellgate.Terminate(), 0);
    ASSERT_TRUE(tellgate.Errors().WaitForEnd());
    EXPECT_EQ(tellgate.Errors().Lines().size(), 1u);
}

// The Devices dialog takes the driver's code from its module when it opens: a window with the
// simulated device maps neither the module nor its libraries. Nor, without a settings file to
// read, the settings parser: it comes once the Settings dialog saves.
TEST(Window, TheSimulatedDevicesWindowMapsNeitherTheDriverNorTheParser) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    const e2e::ConfigHome config;
    Tellgate tellgate({}, 0, display.Name(), {config.Variable()});
    ASSERT_TRUE(e2e::Eventually([&] { return tellgate.Trace().size() >= 2; }));
    ASSERT_EQ(tellgate.Program(), "tellgate-window");
    std::ifstream maps("/proc/" + std::to_string(tellgate.Pid()) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* library :
             {"/libevdev.so", "/libudev.so", "/linux-driver.so", "/libtomlplusplus.so", "/toml.so"})
            EXPECT_THAT(line, testing::Not(testing::HasSubstr(library)));
    }
}

TEST(Window, HeadlessWithADisplayLoadsNoWindowProgram) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    Tellgate tellgate({"--headless"}, 0, display.Name());
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    EXPECT_EQ(tellgate.Program(), "tellgate");
}

// A DISPLAY left behind by a session that has ended: tellgate sees that nothing listens there and
// runs headless, without starting the window program.
TEST(Window, ALocalDisplayWhereNothingListensRunsHeadless) {
    Tellgate tellgate({}, 0, ":65535");
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    EXPECT_EQ(tellgate.Program(), "tellgate");
}

// Qt ends the process itself once its X connection breaks; the lamps still go off and the driver
// is deactivated and closed before it goes.
TEST(Window, AnXServerThatGoesStillGetsTheDeviceShutDown) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    auto display = std::make_unique<VirtualDisplay>();
    std::string error;
    ASSERT_TRUE(display->Start(&error)) << error;
    Tellgate tellgate({}, 0, display->Name());
    e2e::Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    client.Send("rec\n");
    ASSERT_TRUE(e2e::Eventually([&] {
        auto trace = tellgate.Trace();
        return !trace.empty() && trace.back().find("block={0,7}") != std::string::npos;
    }));
    display.reset();
    EXPECT_NE(tellgate.WaitForExit(), -1);
    tellgate.Errors();  // Qt says on standard error that its X connection broke
    auto trace = tellgate.Trace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_THAT(trace[trace.size() - 3],
                StartsWith("MCI_DICT_SET_LED id=1 flags=0x00010000 block={0,1}"));
    EXPECT_THAT(trace[trace.size() - 2], StartsWith("MCI_DICT_DEACTIVATE id=1"));
    EXPECT_THAT(trace.back(), StartsWith("MCI_CLOSE id=1"));
}

// Starting Tellgate again while it runs (the menu entry, a terminal) starts no second copy but
// brings the first one's window to the front: shown and with the focus.
TEST(Window, ASecondStartBringsTheFirstCopysWindowToTheFront) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    WindowManager manager(display.Name());
    // The second start gets the display too, through the environment its CLI calls share.
    Tellgate first({}, 0, display.Name(), {"DISPLAY=" + display.Name()});
    XWindows windows(display.Name());
    ASSERT_TRUE(windows.Connected());
    unsigned long window = 0;
    ASSERT_TRUE(e2e::Eventually([&] { return (window = windows.Find("Tellgate (c)")) != 0; }));
    ASSERT_TRUE(e2e::Eventually([&] { return first.Trace().size() >= 2; }));  // running
    // Minimised at start: off the screen where a window manager hides it.
    if (manager.Running()) {
        EXPECT_TRUE(e2e::Eventually([&] { return !windows.Viewable(window); }));
    }
    EXPECT_FALSE(windows.Focused(window));

    auto second = first.Cli({"--port", "0"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(
        e2e::Eventually([&] { return windows.Viewable(window) && windows.Focused(window); }));
    EXPECT_EQ(first.Terminate(), 0);
}

// A copy that runs headless has no window to show: the second start says so, and where it runs.
TEST(Window, ASecondStartWithAWindowTellsOfAHeadlessFirstCopy) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    Tellgate first({}, 0, "", {"DISPLAY=" + display.Name()});
    ASSERT_TRUE(first.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    auto second = first.Cli({"--port", "0"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err,
              "tellgate: Tellgate already runs for this user (it runs without a "
              "window); its control socket is " +
                  first.RuntimeDir() + "/tellgate.sock\n");
}

// Where a tray shows Tellgate's icon, the close box hides the window: the link and the device stay,
// the first close says where Tellgate went, and File > Exit (here its command) still ends it.
TEST(Window, WithATrayTheCloseBoxHidesTheWindowAndTellsOnce) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    WindowManager manager(display.Name());
    TrayHost tray(display.Name());
    ASSERT_TRUE(tray.Running());
    Tellgate tellgate({}, 0, display.Name(), {"DISPLAY=" + display.Name()});
    XWindows windows(display.Name());
    unsigned long window = 0;
    ASSERT_TRUE(e2e::Eventually([&] { return (window = windows.Find("Tellgate (c)")) != 0; }));
    e2e::Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    // Shown as a user opens it from the tray; then closed with its close box.
    ASSERT_EQ(tellgate.Cli({"--port", "0"}).status, 0);
    ASSERT_TRUE(e2e::Eventually([&] { return windows.Viewable(window); }));

    for (int time = 0; time < 2; ++time) {
        windows.AskToClose(window);
        EXPECT_TRUE(e2e::Eventually([&] { return !windows.Viewable(window); }));
        client.Send("status\n");
        EXPECT_EQ(client.ReadLine(), "connected") << "the link ended with close number " << time;
        unsigned long notice = windows.Find("Tellgate runs on");
        if (time == 0) {
            EXPECT_TRUE(e2e::Eventually([&] {
                notice = windows.Find("Tellgate runs on");
                return notice != 0 && windows.Viewable(notice);
            }));
            windows.AskToClose(notice);
            ASSERT_TRUE(e2e::Eventually([&] { return windows.Find("Tellgate runs on") == 0; }));
            ASSERT_EQ(tellgate.Cli({"--port", "0"}).status, 0);
            ASSERT_TRUE(e2e::Eventually([&] { return windows.Viewable(window); }));
        } else {
            EXPECT_EQ(notice, 0u) << "the notice came a second time";
        }
    }
    EXPECT_EQ(tellgate.Cli({"send-command", "ID_FILE_EXIT"}).status, 0);
    EXPECT_EQ(tellgate.WaitForExit(), 0);
    EXPECT_FALSE(client.ReadLine(std::chrono::seconds(5)).has_value());
}
