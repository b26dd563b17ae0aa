// Shortcuts typed through the compositor's virtual keyboard reach a native Wayland window, with
// their modifiers, on the layout the session types by.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "session_processes.h"
#include "tellgate_process.h"

namespace {

using e2e::Client;
using e2e::Tellgate;
using testing::ElementsAreArray;
using wayland_test::HeadlessSway;
using wayland_test::Program;

struct Typed {
    const char* keys;    // the --keys choice
    const char* layout;  // the session's, as XKB_DEFAULT_LAYOUT says it
    const char* binding;
    std::vector<std::string> received;  // what the window records, in order
};

void PrintTo(const Typed& typed, std::ostream* out) {
    *out << "--keys " << typed.keys << " on " << typed.layout << ", f1=" << typed.binding;
}

class VirtualKeyboardTyping : public testing::TestWithParam<Typed> {};

TEST_P(VirtualKeyboardTyping, ABoundShortcutArrivesInTheFocusedWindow) {
    const Typed& typed = GetParam();
    HeadlessSway sway(typed.layout);
    if (!sway.Unavailable().empty()) GTEST_SKIP() << sway.Unavailable();
    Program window({KEY_RECORDER}, {"WAYLAND_DISPLAY=" + sway.Socket()});
    ASSERT_TRUE(window.Output().WaitFor("ready")) << sway.Log();

    Tellgate tellgate({"--keys", typed.keys}, 0, "",
                      {"WAYLAND_DISPLAY=" + sway.Socket(),
                       "XKB_DEFAULT_LAYOUT=" + std::string(typed.layout), "XKB_DEFAULT_VARIANT"});
    ASSERT_TRUE(tellgate.Log().WaitForPrefix("Keys: virtual-keyboard of the compositor"));
    // The keyboard joins the seat, and the window that has the focus gets it.
    ASSERT_TRUE(window.Output().WaitFor("focus")) << sway.Log();

    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    client.Send("sethk f1=" + std::string(typed.binding) + "\nsync\n");
    ASSERT_TRUE(tellgate.Log().WaitFor("sync\\n"));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
    EXPECT_EQ(client.ReadLine(), "F1_P");
    const size_t focused = *window.Output().WaitFor("focus");
    ASSERT_TRUE(e2e::Eventually(
        [&] { return window.Output().Count() >= focused + 1 + typed.received.size(); }));
    const auto lines = window.Output().Lines();
    const std::vector<std::string> received(lines.begin() + static_cast<long>(focused) + 1,
                                            lines.end());
    EXPECT_THAT(received, ElementsAreArray(typed.received));
    // The backend's libraries come with its module, and the portal's stay out.
    EXPECT_TRUE(wayland_test::Maps(tellgate.Pid(), "wayland.so"));
    EXPECT_FALSE(wayland_test::Maps(tellgate.Pid(), "libsystemd.so"));
}

// The modifiers a window sees at each key are those sent before it: a modifier's own press
// comes before it is held. On fr the letter a sits where us has q (16), on de z where us has y
// (21): the keys go out at the layout's places and mean the letter they name.
INSTANTIATE_TEST_SUITE_P(
    Layouts, VirtualKeyboardTyping,
    testing::Values(Typed{"virtual-keyboard",
                          "fr",
                          "a+ctrl",
                          {"down Control_L - (key 29)", "down a ctrl (key 16)",
                           "up a ctrl (key 16)", "up Control_L ctrl (key 29)"}},
                    Typed{"auto",
                          "de",
                          "z+shift+alt",
                          {"down Alt_L - (key 56)", "down Shift_L alt (key 42)",
                           "down Z alt+shift (key 21)", "up Z alt+shift (key 21)",
                           "up Shift_L alt+shift (key 42)", "up Alt_L alt (key 56)"}},
                    Typed{"auto",
                          "us",
                          "f5+ctrl",
                          {"down Control_L - (key 29)", "down F5 ctrl (key 63)",
                           "up F5 ctrl (key 63)", "up Control_L ctrl (key 29)"}}),
    [](const testing::TestParamInfo<Typed>& info) {
        std::string name = std::string(info.param.keys) + "_" + info.param.layout;
        std::erase(name, '-');
        return name;
    });

TEST(VirtualKeyboard, ACompositorThatGoesIsSaidOnceAndTellgateKeepsServing) {
    HeadlessSway sway;
    if (!sway.Unavailable().empty()) GTEST_SKIP() << sway.Unavailable();
    Tellgate tellgate({"--keys", "virtual-keyboard"}, 0, "", {"WAYLAND_DISPLAY=" + sway.Socket()});
    ASSERT_TRUE(tellgate.Log().WaitForPrefix("Keys: virtual-keyboard of the compositor"));
    sway.Stop();
    ASSERT_TRUE(
        tellgate.Log().WaitForPrefix("ERROR - The compositor's virtual keyboard has gone ("));
    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    client.Send("sethk f1=a+ctrl\nsync\n");
    ASSERT_TRUE(tellgate.Log().WaitFor("sync\\n"));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
    EXPECT_EQ(client.ReadLine(), "F1_P");
    EXPECT_TRUE(
        tellgate.Log().WaitFor("Shortcut not typed: the compositor's virtual keyboard has gone."));
    auto lines = tellgate.Log().Lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) {
                          return line.starts_with("ERROR - The compositor's virtual keyboard");
                      }),
        1);
}

}  // namespace
