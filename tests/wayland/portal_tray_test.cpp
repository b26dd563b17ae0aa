// Asking the desktop again from the tray, end to end: Tellgate's window on a virtual X display,
// with the desktop's tray and its portal played by stand-ins on a session bus of the test's own.
// The user says no, asks again from the tray's menu, says yes, and a bound shortcut is typed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "session_processes.h"
#include "support/virtual_display.h"
#include "tellgate_process.h"

namespace {

using e2e::Client;
using e2e::Tellgate;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using wayland_test::PrivateBus;
using wayland_test::Program;

constexpr char kAskAgain[] = "Ask the desktop again to type shortcuts";

// The stand-in tray's answer to one command.
std::string Ask(Program& tray, const std::string& command) {
    const std::size_t before = tray.Output().Count();
    tray.Send(command);
    if (!e2e::Eventually([&] { return tray.Output().Count() > before; })) return {};
    return tray.Output().Lines()[before];
}

// Asks the tray again until its answer satisfies `wanted`; that answer, or the last one.
template <typename Wanted>
std::string AskUntil(Program& tray, const std::string& command, Wanted wanted) {
    std::string answer;
    e2e::Eventually([&] { return wanted(answer = Ask(tray, command)); });
    return answer;
}

TEST(PortalTray, ARefusalThenAskAgainFromTheTrayThenAShortcutTyped) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    PrivateBus bus;
    if (bus.Address().empty()) GTEST_SKIP() << "needs dbus-daemon (see scripts/setup.sh)";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    const std::string sessionBus = "DBUS_SESSION_BUS_ADDRESS=" + bus.Address();
    Program tray({STAND_IN_TRAY}, {sessionBus});
    ASSERT_TRUE(tray.Output().WaitFor("ready"));
    const std::string record = bus.Dir() + "/record";
    Program portal({STAND_IN_PORTAL, "--record", record, "--refuse-first"}, {sessionBus});
    ASSERT_TRUE(portal.Output().WaitFor("ready"));
    Tellgate tellgate({"--keys", "portal"}, 0, display.Name(),
                      {sessionBus, "XDG_STATE_HOME=" + bus.Dir() + "/state",
                       "XKB_DEFAULT_LAYOUT=us", "XKB_DEFAULT_VARIANT", "WAYLAND_DISPLAY"});

    // The user said no: the tooltip says so, and the menu offers to ask again.
    ASSERT_TRUE(tray.Output().WaitFor("item"));
    constexpr char kSaidNo[] = "Shortcuts: not typed, as the user said no when the desktop asked";
    EXPECT_THAT(AskUntil(tray, "tooltip",
                         [&](const std::string& tip) { return tip.find(kSaidNo) != tip.npos; }),
                HasSubstr(kSaidNo));
    ASSERT_THAT(
        AskUntil(tray, "labels",
                 [](const std::string& labels) { return labels.find(kAskAgain) != labels.npos; }),
        HasSubstr(kAskAgain));
    const std::vector<std::string> asked = e2e::ReadLines(record);
    ASSERT_EQ(asked.size(), 3u);
    // The question belongs to Tellgate's window.
    EXPECT_THAT(asked[2], testing::StartsWith("Start parent=x11:"));

    // Asked again from the tray, the user says yes: the tooltip and the menu item go back.
    EXPECT_EQ(Ask(tray, std::string("click ") + kAskAgain), "clicked");
    EXPECT_THAT(
        AskUntil(tray, "labels",
                 [](const std::string& labels) { return labels.find(kAskAgain) == labels.npos; }),
        Not(HasSubstr(kAskAgain)));
    EXPECT_THAT(AskUntil(tray, "tooltip",
                         [](const std::string& tip) { return tip.find("Shortcuts:") == tip.npos; }),
                Not(HasSubstr("Shortcuts:")));
    EXPECT_THAT(e2e::ReadLines(record),
                ElementsAre("CreateSession", "SelectDevices types=1 persist_mode=2", asked[2],
                            "Session.Close", "CreateSession",
                            "SelectDevices types=1 persist_mode=2", asked[2]));

    // A bound shortcut now goes out through the portal.
    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    client.Send("sethk f1=a+ctrl\nstatus\n");
    ASSERT_EQ(client.ReadLine(), "connected");  // sethk was handled before it
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
    EXPECT_EQ(client.ReadLine(), "F1_P");
    auto keys = [&] {
        std::vector<std::string> typed;
        for (const std::string& call : e2e::ReadLines(record))
            if (call.starts_with("NotifyKeyboardKeycode")) typed.push_back(call);
        return typed;
    };
    ASSERT_TRUE(e2e::Eventually([&] { return keys().size() >= 4; }));
    EXPECT_THAT(keys(), ElementsAre("NotifyKeyboardKeycode 29 1", "NotifyKeyboardKeycode 30 1",
                                    "NotifyKeyboardKeycode 30 0", "NotifyKeyboardKeycode 29 0"));
}

}  // namespace
