// Types into a window of a private X server and checks what that window receives.
#include "platform/xtest/xtest_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fake_uinput.h"
#include "focused_window.h"
#include "keys/hotkey.h"
#include "platform/key_backend.h"
#include "support/virtual_display.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr std::uint16_t kMarker = 0x5A;  // 'Z', typed after a series to show that nothing followed

std::string Describe(bool press, KeySym keysym, unsigned state) {
    // A line too long for the buffer is cut by snprintf instead of running past its end.
    char line[80];
    std::snprintf(line, sizeof line, "%s %s state 0x%02X", press ? "down" : "up",
                  KeysymName(keysym).c_str(), state);
    return line;
}

// Keeps the order of arrival, so comparing the lines also checks the sequence of events.
std::vector<std::string> Describe(const std::vector<SeenKey>& keys) {
    std::vector<std::string> lines;
    for (const SeenKey& key : keys) {
        lines.push_back(Describe(key.press, key.keysym, key.state));
    }
    return lines;
}

// The X server is started once and shared by the tests of the suite, while each test gets its own
// window and injector. Members are destroyed in reverse order, so the injector goes before the
// window it types into.
class XTestKeysTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Without Xvfb server_ stays null, which SetUp takes as the sign to skip.
        if (VirtualDisplay::Installed()) {
            server_ = new VirtualDisplay;
            // The result is only stored here; SetUp asserts it, so each test reports the start
            // error itself.
            started_ = server_->Start(&startError_);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        // Cleared so that a repeated run in the same process does not find a dangling pointer.
        server_ = nullptr;
    }

    void SetUp() override {
        if (server_ == nullptr) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(started_) << startError_;
        // The window has to exist and hold the focus before anything is typed, or the key events
        // would go elsewhere.
        window_ = std::make_unique<FocusedWindow>(server_->Name());
        ASSERT_TRUE(window_->Ready()) << "no focused window on " << server_->Name();
        std::string error;
        // The injector's messages are collected in notes_, where tests can check both their
        // wording and their number.
        keys_ = platform::XTestKeys::Open(
            server_->Name(), [this](const std::string& line) { notes_.push_back(line); }, &error);
        ASSERT_NE(keys_, nullptr) << error;
    }

    // Reads the `count` key events expected, then types the marker and reads it: anything else
    // that arrived would come before the marker.
    std::vector<std::string> Received(std::size_t count) {
        std::vector<SeenKey> keys = window_->ReadKeys(count);
        keys_->Inject(kMarker, true);
        keys_->Inject(kMarker, false);
        const std::vector<SeenKey> marker = window_->ReadKeys(2);
        // The marker joins the list, so one comparison covers the expected keys and the silence
        // after them. `count` leaves out the marker's own two events.
        keys.insert(keys.end(), marker.begin(), marker.end());
        return Describe(keys);
    }

    // The marker is expected with state 0, so a modifier left down by the series before it would
    // show up here as well.
    std::vector<std::string> WithMarker(std::vector<std::string> lines) {
        lines.push_back(Describe(true, XK_z, 0));
        lines.push_back(Describe(false, XK_z, 0));
        return lines;
    }

    // Static because the suite's set-up runs before any fixture object exists.
    static VirtualDisplay* server_;
    static bool started_;
    static std::string startError_;
    std::unique_ptr<FocusedWindow> window_;
    std::unique_ptr<platform::XTestKeys> keys_;
    std::vector<std::string> notes_;
};

VirtualDisplay* XTestKeysTest::server_ = nullptr;
bool XTestKeysTest::started_ = false;
std::string XTestKeysTest::startError_;

TEST_F(XTestKeysTest, FullShortcutArrivesInOrderWithTheModifiersBuildingUp) {
    // Each mask includes the ones before it, matching the order in which the modifiers go down.
    const unsigned ctrl = window_->ModifierMask(XK_Control_L);
    const unsigned alt = ctrl | window_->ModifierMask(XK_Alt_L);
    const unsigned shift = alt | window_->ModifierMask(XK_Shift_L);
    const unsigned all = shift | window_->ModifierMask(XK_Super_L);
    // If two modifiers shared a bit, or one had none, fewer than four bits would be set and the
    // states below could not tell the steps apart.
    ASSERT_EQ(__builtin_popcount(all), 4) << "each modifier needs a state bit of its own";

    // 0xF0041 is key 0x41 with all four modifier bits above it: five keys, so ten events. X
    // reports the state from just before an event, so Control_L goes down with 0 and comes up with
    // its own bit still set.
    SendHotkey(*keys_, 0xF0041);
    EXPECT_THAT(Received(10), ElementsAreArray(WithMarker({
                                  Describe(true, XK_Control_L, 0),
                                  Describe(true, XK_Alt_L, ctrl),
                                  Describe(true, XK_Shift_L, alt),
                                  Describe(true, XK_Super_L, shift),
                                  Describe(true, XK_a, all),
                                  Describe(false, XK_a, all),
                                  Describe(false, XK_Super_L, all),
                                  Describe(false, XK_Shift_L, shift),
                                  Describe(false, XK_Alt_L, alt),
                                  Describe(false, XK_Control_L, ctrl),
                              })));
    EXPECT_TRUE(window_->NoKeyDown());
    EXPECT_THAT(notes_, testing::IsEmpty());
}

TEST_F(XTestKeysTest, FullStopArrivesAsDelete) {
    // 0x2E is the full stop in ASCII but Delete as a virtual key, and codes are read as virtual
    // keys.
    SendHotkey(*keys_, 0x2E);
    EXPECT_THAT(Received(2), ElementsAreArray(WithMarker(
                                 {Describe(true, XK_Delete, 0), Describe(false, XK_Delete, 0)})));
}

TEST_F(XTestKeysTest, KeyMissingFromTheKeymapArrivesOnASpareKeycode) {
    // Had the keymap F13 already, no keycode would need to be lent and the test would prove
    // nothing.
    ASSERT_EQ(KeycodeNow(server_->Name(), XK_F13), 0) << "the keymap already has F13";
    const unsigned shift = window_->ModifierMask(XK_Shift_L);

    // With Shift held the window looks at the shifted level, so a keysym bound to the plain level
    // alone would not read as F13.
    SendHotkey(*keys_, 0x4007C);  // shift+F13: the binding serves both levels
    EXPECT_THAT(Received(4), ElementsAreArray(WithMarker({
                                 Describe(true, XK_Shift_L, 0),
                                 Describe(true, XK_F13, shift),
                                 Describe(false, XK_F13, shift),
                                 Describe(false, XK_Shift_L, shift),
                             })));
    // The marker's press began a new shortcut, so the keycode has been given back.
    EXPECT_EQ(KeycodeNow(server_->Name(), XK_F13), 0);
    EXPECT_TRUE(window_->NoKeyDown());
}

TEST_F(XTestKeysTest, LentKeycodeIsGivenBackWhenTheInjectorEnds) {
    SendHotkey(*keys_, 0x87);  // F24
    // Read directly and not through Received: the marker's press would start a new shortcut and
    // give the keycode back before the next check.
    EXPECT_THAT(Describe(window_->ReadKeys(2)),
                ElementsAre(Describe(true, XK_F24, 0), Describe(false, XK_F24, 0)));
    EXPECT_NE(KeycodeNow(server_->Name(), XK_F24), 0);
    // Nothing is typed after the shortcut, so it must be the injector's destruction that returns
    // the keycode.
    keys_.reset();
    EXPECT_EQ(KeycodeNow(server_->Name(), XK_F24), 0);
}

TEST_F(XTestKeysTest, CodeWithoutKeyTypesNothingAndSaysSoOnce) {
    // The first shortcut sends no event at all. The second, 0x2003B, adds ctrl, which still goes
    // down and up around the missing key, hence the two events expected.
    SendHotkey(*keys_, 0x3B);
    SendHotkey(*keys_, 0x2003B);
    EXPECT_THAT(Received(2), ElementsAreArray(WithMarker({
                                 Describe(true, XK_Control_L, 0),
                                 Describe(false, XK_Control_L, window_->ModifierMask(XK_Control_L)),
                             })));
    // Two attempts at the same code leave exactly one message.
    EXPECT_THAT(notes_, ElementsAre("ERROR - Cannot type virtual key 0x3B: no such key."));
}

TEST_F(XTestKeysTest, AutoPicksXTestWhenTheDisplayAnswers) {
    platform::KeyMachine machine;
    machine.display = server_->Name();
    // A path that cannot be opened rules uinput out, whatever device the test machine has.
    machine.uinputPath = "/nonexistent/uinput";
    platform::KeyBackend backend = platform::CreateKeyInjector("auto", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    EXPECT_EQ(backend.note, "Keys: xtest on display " + server_->Name() +
                                " (--keys auto: an X display is reachable).");
    SendHotkey(*backend.injector, 0x41);
    EXPECT_THAT(Describe(window_->ReadKeys(2)),
                ElementsAre(Describe(true, XK_a, 0), Describe(false, XK_a, 0)));
}

// XTest reaches only X11 windows in a Wayland session: uinput goes first even where X answers.
TEST_F(XTestKeysTest, AutoOnWaylandPicksUinputBeforeAnAnsweringDisplay) {
    FakeUinput uinput;
    platform::KeyMachine machine;
    machine.display = server_->Name();
    // Neither this socket nor the bus below exists, so virtual-keyboard and portal fail in turn
    // and the note must give the reason for each.
    machine.wayland = "/nonexistent/wayland-0";
    machine.sessionBus = "unix:path=/nonexistent/bus";
    machine.uinput = &uinput;
    // With no keyboard file the layout falls to the default, so the note does not depend on the
    // machine running the test.
    machine.layout.keyboardFile = "/nonexistent/keyboard";
    platform::KeyBackend backend = platform::CreateKeyInjector("auto", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    // Xwayland's rules names say us whatever the desktop's layout: the X server is not asked.
    EXPECT_EQ(backend.note,
              "Keys: uinput on /dev/uinput, layout us by default (--keys auto: a Wayland session; "
              "passed over virtual-keyboard: cannot connect to the compositor at "
              "WAYLAND_DISPLAY=/nonexistent/wayland-0: No such file or directory; portal: cannot "
              "reach the session bus (No such file or directory)).");
}

TEST_F(XTestKeysTest, AutoOnWaylandWithoutUinputSaysOnlyX11WindowsGetTheShortcuts) {
    platform::KeyMachine machine;
    machine.display = server_->Name();
    machine.wayland = "/nonexistent/wayland-0";
    machine.sessionBus = "unix:path=/nonexistent/bus";
    // Now uinput fails as well, which leaves xtest as the last choice, with three passed-over
    // backends in its note.
    machine.uinputPath = "/nonexistent/uinput";
    platform::KeyBackend backend = platform::CreateKeyInjector("auto", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    EXPECT_EQ(backend.note, "Keys: xtest on display " + server_->Name() +
                                ", so only X11 windows will get the shortcuts (--keys auto: a "
                                "Wayland session; passed over virtual-keyboard: cannot connect to "
                                "the compositor at WAYLAND_DISPLAY=/nonexistent/wayland-0: No such "
                                "file or directory; portal: cannot reach the session bus (No such "
                                "file or directory); uinput: cannot open /nonexistent/uinput: No "
                                "such file or directory).");
    // The note is a warning only: an X11 window such as this one still gets its keys.
    SendHotkey(*backend.injector, 0x41);
    EXPECT_THAT(Describe(window_->ReadKeys(2)),
                ElementsAre(Describe(true, XK_a, 0), Describe(false, XK_a, 0)));
}

}  // namespace

namespace {

// The X server going away while keys are typed: Xlib's default would end the process from
// inside the next call; the backend notes the loss once, then each shortcut that cannot be typed.
TEST(XTestKeysLost, AServerThatGoesIsNotedAndNeverEndsTheProcess) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    // This test ends its server, so it starts one of its own and leaves the fixture's shared one
    // alone.
    auto server = std::make_unique<VirtualDisplay>();
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    std::vector<std::string> notes;
    auto keys = platform::XTestKeys::Open(
        server->Name(), [&](const std::string& line) { notes.push_back(line); }, &error);
    ASSERT_NE(keys, nullptr) << error;
    // Kept for the expected messages, since the server object that could name the display is
    // destroyed below.
    const std::string name = keys->DisplayName();
    auto type = [&] {
        keys->Inject(0x11, true);  // ctrl+a
        keys->Inject(0x41, true);
        keys->Inject(0x41, false);
        keys->Inject(0x11, false);
    };
    type();
    // The first shortcut must work silently, so that later notes can only come from the loss.
    EXPECT_TRUE(notes.empty());

    server.reset();  // the server ends; the connection finds out on a later write
    // Writes may still be accepted for a while after the server has gone, so shortcuts are
    // repeated until the first note; the limit of 100 keeps a silent loss from looping for ever.
    for (int shortcut = 0; shortcut < 100 && notes.empty(); ++shortcut) type();
    // An assertion, because the range below starts at begin() + 1 and needs at least one note. It
    // also requires that the rest of the shortcut that met the loss added none.
    ASSERT_THAT(notes, ElementsAre("ERROR - Lost the X display " + name +
                                   ": no key can be typed any more."));
    // Two shortcuts make eight Inject calls but must add only two notes, one for each shortcut.
    type();
    type();
    EXPECT_THAT(std::vector<std::string>(notes.begin() + 1, notes.end()),
                ElementsAre("ERROR - Nothing typed: the X display " + name + " has gone.",
                            "ERROR - Nothing typed: the X display " + name + " has gone."));
    // The caller also learns of the failure from the return value, not just from the notes.
    EXPECT_FALSE(keys->Inject(0x41, true));
    keys.reset();  // closes the dead connection
}

}  // namespace
