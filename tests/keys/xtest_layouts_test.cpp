// XTest on French and German keymaps: the focused window gets the letters asked for, on the same
// keys as the uinput keyboard presses for that layout.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fake_uinput.h"
#include "focused_window.h"
#include "keys/hotkey.h"
#include "platform/key_backend.h"
#include "platform/uinput/keymap.h"
#include "platform/xtest/xtest_keys.h"
#include "support/virtual_display.h"

namespace {

constexpr unsigned kEvdevOffset = 8;  // X keycodes of the evdev rules

// Switches the display's keymap as a user does; false when setxkbmap is missing or fails.
bool SetLayout(const std::string& display, const std::string& layout) {
    const std::string command = "setxkbmap -display '" + display + "' " + layout + " 2>&1";
    return std::system(command.c_str()) == 0;
}

bool HaveSetxkbmap() { return std::system("command -v setxkbmap >/dev/null 2>&1") == 0; }

class XTestOnLayout : public testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        if (VirtualDisplay::Installed() && HaveSetxkbmap()) {
            server_ = new VirtualDisplay;
            started_ = server_->Start(&startError_);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (server_ == nullptr) {
            GTEST_SKIP() << "Xvfb or setxkbmap is not installed";
        }
        ASSERT_TRUE(started_) << startError_;
        ASSERT_TRUE(SetLayout(server_->Name(), GetParam()));
        // Made after the switch, so that both clients read the new keymap from the start.
        window_ = std::make_unique<FocusedWindow>(server_->Name());
        ASSERT_TRUE(window_->Ready()) << "no focused window on " << server_->Name();
        std::string error;
        keys_ = platform::XTestKeys::Open(server_->Name(), nullptr, &error);
        ASSERT_NE(keys_, nullptr) << error;
        auto positions = platform::KeyPositions::ForLayout({GetParam(), ""}, &error);
        ASSERT_TRUE(positions) << error;
        positions_ = *positions;
    }

    static VirtualDisplay* server_;
    static bool started_;
    static std::string startError_;
    std::unique_ptr<FocusedWindow> window_;
    std::unique_ptr<platform::XTestKeys> keys_;
    platform::KeyPositions positions_;
};

VirtualDisplay* XTestOnLayout::server_ = nullptr;
bool XTestOnLayout::started_ = false;
std::string XTestOnLayout::startError_;

TEST_P(XTestOnLayout, LettersArriveAsAskedOnTheKeysUinputPresses) {
    for (const char key : {'A', 'Q', 'Z', 'Y', 'M', 'W'}) {
        SendHotkey(*keys_, key);
        const std::vector<SeenKey> seen = window_->ReadKeys(2);
        ASSERT_EQ(seen.size(), 2u) << key;
        const KeySym wanted = XK_a + (key - 'A');
        EXPECT_EQ(seen[0].keysym, wanted)
            << GetParam() << " " << key << ": got " << KeysymName(seen[0].keysym);
        EXPECT_TRUE(seen[0].press && !seen[1].press) << key;
        EXPECT_EQ(seen[0].keycode - kEvdevOffset, positions_.Evdev(key))
            << GetParam() << " " << key << ": XTest and uinput press different keys";
    }
    EXPECT_TRUE(window_->NoKeyDown());
}

// A digit that the layout gives only with Shift (French) is the key at its US place, as the
// virtual-key code means it, whatever the window reads there without Shift.
TEST_P(XTestOnLayout, DigitsArriveOnTheirUsPlaces) {
    for (const char key : {'1', '2', '0'}) {
        SendHotkey(*keys_, HOTKEY_CTRL | key);
        const std::vector<SeenKey> seen = window_->ReadKeys(4);
        ASSERT_EQ(seen.size(), 4u) << key;
        EXPECT_EQ(seen[1].keycode - kEvdevOffset, positions_.Evdev(key)) << GetParam() << key;
        EXPECT_EQ(seen[1].keycode - kEvdevOffset, key == '0' ? 11u : 2u + (key - '1'));
        EXPECT_NE(seen[1].state & ControlMask, 0u);
    }
}

// In an X session the uinput keyboard learns the layout from the X server's keymap names.
TEST_P(XTestOnLayout, UinputTypesByTheLayoutTheXServerNames) {
    FakeUinput uinput;
    platform::KeyMachine machine;
    machine.display = server_->Name();
    machine.uinput = &uinput;
    machine.layout.keyboardFile = "/nonexistent/keyboard";
    platform::KeyBackend backend = platform::CreateKeyInjector("uinput", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    EXPECT_EQ(backend.note, std::string("Keys: uinput on /dev/uinput, layout ") + GetParam() +
                                " from X display " + server_->Name() + " (--keys uinput).");
    SendHotkey(*backend.injector, 'Z');
    ASSERT_FALSE(uinput.events.empty());
    EXPECT_EQ(uinput.events.front(), (UinputEvent{EV_KEY, positions_.Evdev('Z'), 1}));
    EXPECT_NE(positions_.Evdev('Z'), KEY_Z) << "z is elsewhere on both layouts";
}

INSTANTIATE_TEST_SUITE_P(Layouts, XTestOnLayout, testing::Values("fr", "de"));

}  // namespace
