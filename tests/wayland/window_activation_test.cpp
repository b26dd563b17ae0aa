// Tellgate's window in a Wayland session: a second start (the menu entry, as a launcher runs it)
// hands its activation token to the running copy, whose window then takes the focus from the
// window that had it. Without the token the compositor would not let it.
#include <gtest/gtest.h>

#include "session_processes.h"
#include "tellgate_process.h"

namespace {

using e2e::Tellgate;
using wayland_test::HeadlessSway;
using wayland_test::Program;

TEST(WaylandWindow, ASecondStartHandsItsActivationTokenToTheWindow) {
    // Activation gives the focus, as most desktops do (sway only marks the window urgent unless
    // told).
    HeadlessSway sway("us", "focus_on_window_activation focus\n");
    if (!sway.Unavailable().empty()) GTEST_SKIP() << sway.Unavailable();
    // In a sanitizer build, what Qt's Wayland platform keeps till the end is not taken for a leak.
    // Under ThreadSanitizer that platform, not built with it, drives libwayland-client from a
    // thread of its own, whose lock and copies it cannot follow; those reports cannot be told from
    // our virtual keyboard's use of the same library, so this one window makes none (the window's
    // own threads are checked by the window tests on X11 and offscreen).
    const std::vector<std::string> session = {
        "WAYLAND_DISPLAY=" + sway.Socket(),
        "DISPLAY",
        "QT_QPA_PLATFORM",
        "DBUS_SESSION_BUS_ADDRESS",
        "LSAN_OPTIONS=suppressions=" QT_WAYLAND_LSAN_SUPPRESSIONS
        ":print_suppressions=0:fast_unwind_on_malloc=0",
        "TSAN_OPTIONS=report_bugs=0"};
    // Its virtual keyboard gives the seat a keyboard, without which no window gets the focus.
    Tellgate first({"--keys", "virtual-keyboard"}, 0, "", session, true);
    ASSERT_TRUE(e2e::Eventually([&] {
        return sway.Tree().find("\"app_id\": \"org.example.tellgate\"") != std::string::npos;
    })) << sway.Log();

    // Another window comes up and takes the focus.
    Program other({KEY_RECORDER}, {"WAYLAND_DISPLAY=" + sway.Socket()});
    ASSERT_TRUE(other.Output().WaitFor("focus")) << sway.Log();

    // The launcher's token, from the compositor, as XDG_ACTIVATION_TOKEN of the second start.
    Program launcher({ACTIVATION_TOKEN}, {"WAYLAND_DISPLAY=" + sway.Socket()});
    ASSERT_TRUE(launcher.Output().WaitForEnd());
    ASSERT_EQ(launcher.Output().Count(), 1u) << sway.Log();
    const std::string token = launcher.Output().Lines().front();
    const e2e::CliResult second = first.Cli({}, {"XDG_ACTIVATION_TOKEN=" + token});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(other.Output().WaitFor("unfocus")) << sway.Log();
}

}  // namespace
