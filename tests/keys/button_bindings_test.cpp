// The shortcuts of the [buttons] table, read and written back, and the bindings acting on a
// device's presses and releases while no client is connected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keys/button_bindings.h"
#include "keys/button_shortcut.h"
#include "keys/hotkey.h"
#include "support/fake_platform.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// A code is the key's number with one bit for each modifier: alt 0x10000, ctrl 0x20000, shift
// 0x40000, os 0x80000. So "delete+ctrl+alt" is 0x2E + 0x20000 + 0x10000 = 0x3002E. Empty text is
// valid and gives 0.
struct ShortcutCase {
    const char* text;
    std::int32_t code;
};

class GoodShortcuts : public testing::TestWithParam<ShortcutCase> {};

// The round trip compares codes, not texts, since different spellings may share a code, as "q" and
// "Q" do.
TEST_P(GoodShortcuts, ReadToTheirCodeAndBack) {
    const ShortcutRead read = ReadButtonShortcut(GetParam().text);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.code, GetParam().code) << std::hex << read.code;
    // Written back in lower case, the modifiers in the order they go down, and read again alike.
    EXPECT_EQ(ReadButtonShortcut(ShortcutText(read.code)).code, read.code);
}

// A lone "f" is the letter, 0x46, while "f" with a number counts up from f1 at 0x70, so f24 is
// 0x70 + 23 = 0x87. A modifier named twice sets its bit once.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodShortcuts,
    testing::Values(ShortcutCase{"", 0}, ShortcutCase{"q", 0x51}, ShortcutCase{"Q", 0x51},
                    ShortcutCase{"7", 0x37}, ShortcutCase{"f", 0x46}, ShortcutCase{"f1", 0x70},
                    ShortcutCase{"f12", 0x7B}, ShortcutCase{"f24", 0x87},
                    ShortcutCase{"left+ctrl", 0x20025}, ShortcutCase{"RIGHT+Ctrl", 0x20027},
                    ShortcutCase{"space+shift+alt", 0x50020}, ShortcutCase{"esc", 0x1B},
                    ShortcutCase{"enter", 0x0D}, ShortcutCase{"tab", 0x09},
                    ShortcutCase{"pageup", 0x21}, ShortcutCase{"pagedown", 0x22},
                    ShortcutCase{"home", 0x24}, ShortcutCase{"end", 0x23},
                    ShortcutCase{"up", 0x26}, ShortcutCase{"down", 0x28},
                    ShortcutCase{"playpause", 0xB3}, ShortcutCase{"next", 0xB0},
                    ShortcutCase{"prev", 0xB1}, ShortcutCase{"stop", 0xB2},
                    ShortcutCase{"a+os+os", 0x80041}, ShortcutCase{"delete+ctrl+alt", 0x3002E}));

struct BadShortcut {
    const char* text;
    const char* problem;  // a part of what is said
};

class BadShortcuts : public testing::TestWithParam<BadShortcut> {};

// Failure is a code below 0, because 0 already stands for the empty shortcut.
TEST_P(BadShortcuts, SayWhatIsWrong) {
    const ShortcutRead read = ReadButtonShortcut(GetParam().text);
    EXPECT_LT(read.code, 0);
    EXPECT_THAT(read.problem, HasSubstr(GetParam().problem));
}

// Each kind of mistake has its own message: "ctrl+left" is told about the order, not called an
// unknown key. Function keys run from f1 to f24 without leading zeros. The last row is one letter
// in two UTF-8 bytes, and it gets the message about blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, BadShortcuts,
    testing::Values(BadShortcut{"lft", "unknown key 'lft' (expected one of a-z"},
                    BadShortcut{"left+ctl", "unknown modifier 'ctl'"},
                    BadShortcut{"ctrl+left", "the key comes first, then its modifiers"},
                    BadShortcut{"+ctrl", "no key before the first '+'"},
                    BadShortcut{"a++ctrl", "an empty modifier"},
                    BadShortcut{"a+", "an empty modifier"},
                    BadShortcut{"left + ctrl", "no blanks"}, BadShortcut{" q", "no blanks"},
                    BadShortcut{"f0", "unknown key"}, BadShortcut{"f25", "unknown key"},
                    BadShortcut{"f01", "unknown key"}, BadShortcut{"f1x", "unknown key"},
                    BadShortcut{".", "unknown key"}, BadShortcut{"\xC3\xA9", "no blanks"}));

constexpr std::uint16_t kMic = 1, kFootSwitch = 2;
// These are the codes of the presses; the release of a button is its press code plus one, so play
// goes down with 4 and up with 5.
constexpr std::uint16_t kPlay = 4, kFrwd = 12, kFfwd = 14;
constexpr std::uint16_t VK_CONTROL = 0x11, VK_MENU = 0x12, VK_LEFT = 0x25, VK_RIGHT = 0x27;

using Events = std::vector<std::pair<std::uint16_t, bool>>;

// The bindings remember what is held from one event to the next. Each test gets a fresh fixture,
// so it starts with nothing held and no keys recorded.
class Bindings : public testing::Test {
  protected:
    bool Event(std::uint16_t source, std::uint16_t code, bool clientConnected = false) {
        return bindings.OnEvent(source, code, clientConnected, keys);
    }

    // Each binding has a name, the press code, the shortcut's code and whether it holds: true
    // keeps the keys down until the button's release, false types them at once.
    ButtonBindings bindings{{{"play", kPlay, 0x51, false},
                             {"frwd", kFrwd, HOTKEY_CTRL | VK_LEFT, true},
                             {"ffwd", kFfwd, HOTKEY_CTRL | HOTKEY_ALT | VK_RIGHT, true}}};
    testing_support::RecordingKeys keys;
};

TEST_F(Bindings, ATapTypesOnThePressAndNothingOnTheRelease) {
    EXPECT_TRUE(Event(kMic, kPlay));
    EXPECT_FALSE(Event(kMic, kPlay + 1));
    EXPECT_EQ(keys.Events(), (Events{{0x51, true}, {0x51, false}}));
}

// The recorder keeps everything since the start of the test, so the second list repeats the three
// presses before the three releases.
TEST_F(Bindings, AHoldPutsTheModifiersThenTheKeyDownAndLetsGoInReverseOnTheRelease) {
    EXPECT_TRUE(Event(kFootSwitch, kFfwd));
    EXPECT_EQ(keys.Events(), (Events{{VK_CONTROL, true}, {VK_MENU, true}, {VK_RIGHT, true}}));
    Event(kFootSwitch, kFfwd + 1);
    EXPECT_EQ(keys.Events(), (Events{{VK_CONTROL, true},
                                     {VK_MENU, true},
                                     {VK_RIGHT, true},
                                     {VK_RIGHT, false},
                                     {VK_MENU, false},
                                     {VK_CONTROL, false}}));
}

// The client check stops new presses only. If it stopped releases too, a client that connects
// while a button is down would leave Ctrl and the arrow key stuck.
TEST_F(Bindings, AConnectedClientTakesThePressesButAHeldShortcutIsStillLetGo) {
    EXPECT_FALSE(Event(kMic, kPlay, true));
    EXPECT_FALSE(Event(kMic, kFrwd, true));
    // Nothing goes up here, because the press before it went to the client and held nothing.
    Event(kMic, kFrwd + 1, true);
    EXPECT_THAT(keys.Events(), IsEmpty());

    Event(kMic, kFrwd);  // held before the client came
    Event(kMic, kFrwd + 1, true);
    EXPECT_EQ(keys.Events(), (Events{{VK_CONTROL, true},
                                     {VK_LEFT, true},
                                     {VK_LEFT, false},
                                     {VK_CONTROL, false}}));
}

// What is held is kept by source and button together. The first press sends two keys down, Ctrl
// and left; the repeated press and the foot switch's release add none, so the count stays 2. The
// microphone's own release sends two up, which makes 4, and its repeat adds none.
TEST_F(Bindings, EachSourceHoldsItsOwnButtonAndASecondPressHoldsNothingMore) {
    Event(kMic, kFrwd);
    Event(kMic, kFrwd);                // no release came between
    Event(kFootSwitch, kFrwd + 1);     // another source's release lets go of nothing
    EXPECT_EQ(keys.Events().size(), 2u);
    Event(kMic, kFrwd + 1);
    Event(kMic, kFrwd + 1);  // a second release finds nothing held
    EXPECT_EQ(keys.Events().size(), 4u);
}

// Two keys go down for frwd and three for ffwd, then five come up, 10 in all; the check skips the
// first five. Ctrl goes up twice since each held shortcut lets go of its own modifiers.
TEST_F(Bindings, WhatIsStillHeldAtTheEndIsLetGoLastFirst) {
    Event(kMic, kFrwd);
    Event(kFootSwitch, kFfwd);
    bindings.ReleaseAll(keys);
    bindings.ReleaseAll(keys);  // nothing is let go twice
    const Events events = keys.Events();
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(Events(events.begin() + 5, events.end()), (Events{{VK_RIGHT, false},
                                                                 {VK_MENU, false},
                                                                 {VK_CONTROL, false},
                                                                 {VK_LEFT, false},
                                                                 {VK_CONTROL, false}}));
}

// "types" stands for a tap and "holds" for a held shortcut, with the key written before its
// modifiers, as the settings take it. No bindings give an empty text.
TEST_F(Bindings, TheSummaryNamesEachBindingInOrder) {
    EXPECT_EQ(bindings.Summary(), "play types q, frwd holds left+ctrl, ffwd holds right+ctrl+alt");
    EXPECT_EQ(ButtonBindings().Summary(), "");
}

}  // namespace
