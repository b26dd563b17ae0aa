// With a display, tellgate runs its window as the window program, and ends through the shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/virtual_display.h"
#include "tellgate_process.h"

using e2e::Tellgate;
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

TEST(Window, HeadlessWithADisplayLoadsNoWindowProgram) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    Tellgate tellgate({"--headless"}, 0, display.Name());
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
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
    EXPECT_THAT(trace[trace.size() - 3], StartsWith("MCI_DICT_SET_LED id=1 flags=0x00010000 block={0,1}"));
    EXPECT_THAT(trace[trace.size() - 2], StartsWith("MCI_DICT_DEACTIVATE id=1"));
    EXPECT_THAT(trace.back(), StartsWith("MCI_CLOSE id=1"));
}
