/*
 * Drives the uinput keyboard against a fake system and checks the requests, events and notes it
 * produces. Create opens the fake device and sets it up; Inject or SendHotkey then turns
 * virtual-key codes into evdev events, which the fake records in order. Failures are scripted on
 * the fake before Create is called, and show as a null result with a text in error_.
 */
#include "platform/uinput/uinput_keys.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_uinput.h"
#include "keys/hotkey.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

// For EV_KEY, the value 1 is a press and 0 a release.
UinputEvent Key(int code, bool press) { return {EV_KEY, code, press ? 1 : 0}; }
// Ends a report: readers of an input device act on the events before it as one group.
const UinputEvent kSyn{EV_SYN, SYN_REPORT, 0};

class UinputKeysTest : public testing::Test {
  protected:
    // The note callback captures the fixture, so the keyboard must not outlive the test; the tests
    // hold it in a local.
    std::unique_ptr<platform::UinputKeys> Create() {
        return platform::UinputKeys::Create(
            system_, "/dev/uinput", platform::KeyPositions(),
            [this](const std::string& line) { notes_.push_back(line); }, &error_);
    }

    FakeUinput system_;
    std::string error_;
    std::vector<std::string> notes_;
};

TEST_F(UinputKeysTest, CreatesAKeyboardThatAnnouncesTheTableKeys) {
    auto keys = Create();
    ASSERT_NE(keys, nullptr) << error_;
    EXPECT_EQ(system_.openedPath, "/dev/uinput");
    EXPECT_EQ(system_.openFlags & O_ACCMODE, O_WRONLY);
    // uinput takes the event types and keys before the device is created, so UI_DEV_CREATE has to
    // come last.
    EXPECT_EQ(system_.requests.front(), UI_SET_EVBIT);
    EXPECT_EQ(system_.requests.back(), UI_DEV_CREATE);
    EXPECT_THAT(system_.keyBits, Contains(KEY_A));
    EXPECT_THAT(system_.keyBits, Contains(KEY_F24));
    EXPECT_THAT(system_.keyBits, Contains(KEY_LEFTMETA));
    // Code 0 is KEY_RESERVED, not a key that can be pressed.
    EXPECT_THAT(system_.keyBits, Not(Contains(0)));
    EXPECT_EQ(system_.deviceName, "Tellgate virtual keyboard");
    EXPECT_EQ(system_.busType, BUS_VIRTUAL);
    // Setting up goes through requests; a write here would be a key event nobody asked for.
    EXPECT_EQ(system_.writes, 0);
}

TEST_F(UinputKeysTest, EachEventIsItsKeyAndASynInOneWrite) {
    auto keys = Create();
    ASSERT_NE(keys, nullptr) << error_;
    SendHotkey(*keys, 0x41);
    EXPECT_THAT(system_.events, ElementsAre(Key(KEY_A, true), kSyn, Key(KEY_A, false), kSyn));
    // Four events in two writes: the press with its SYN, then the release with its SYN.
    EXPECT_EQ(system_.writes, 2);
}

TEST_F(UinputKeysTest, FullShortcutGivesTheTenEventsInOrder) {
    auto keys = Create();
    ASSERT_NE(keys, nullptr) << error_;
    // The low part 0x41 is the A key and 0xF0000 sets all four modifier bits. Modifiers are
    // released in the reverse order of their presses, after the key itself.
    SendHotkey(*keys, 0xF0041);
    EXPECT_THAT(system_.events,
                ElementsAre(Key(KEY_LEFTCTRL, true), kSyn, Key(KEY_LEFTALT, true), kSyn,
                            Key(KEY_LEFTSHIFT, true), kSyn, Key(KEY_LEFTMETA, true), kSyn,
                            Key(KEY_A, true), kSyn, Key(KEY_A, false), kSyn,
                            Key(KEY_LEFTMETA, false), kSyn, Key(KEY_LEFTSHIFT, false), kSyn,
                            Key(KEY_LEFTALT, false), kSyn, Key(KEY_LEFTCTRL, false), kSyn));
}

TEST_F(UinputKeysTest, TableKeysReachTheirEvdevCodes) {
    auto keys = Create();
    ASSERT_NE(keys, nullptr) << error_;
    keys->Inject(0x2E, true);  // a full stop is the Delete key
    keys->Inject(0x7C, true);  // F13
    keys->Inject(0x6E, true);  // the keypad's decimal point
    EXPECT_THAT(system_.events, ElementsAre(Key(KEY_DELETE, true), kSyn, Key(KEY_F13, true), kSyn,
                                            Key(KEY_KPDOT, true), kSyn));
}

TEST_F(UinputKeysTest, CodeWithoutKeyWritesNothingAndSaysSoOncePerCode) {
    auto keys = Create();
    ASSERT_NE(keys, nullptr) << error_;
    EXPECT_FALSE(keys->Inject(0x3B, true));  // no virtual key at all
    EXPECT_FALSE(keys->Inject(0x3B, false));
    EXPECT_FALSE(keys->Inject(0x2B, true));  // VK_EXECUTE: X has it, Linux input has not
    // A third and later attempt on 0x3B, now through SendHotkey, must add no further note.
    SendHotkey(*keys, 0x3B);
    EXPECT_EQ(system_.writes, 0);
    EXPECT_THAT(notes_, ElementsAre("ERROR - Cannot type virtual key 0x3B: no such key.",
                                    "ERROR - Cannot type virtual key 0x2B: no such key."));
}

TEST_F(UinputKeysTest, RemovesTheKeyboardWhenDone) {
    // Destroys the keyboard at once, so that the fake's records can be read afterwards.
    Create().reset();
    EXPECT_EQ(system_.requests.back(), UI_DEV_DESTROY);
    EXPECT_THAT(system_.closed, ElementsAre(FakeUinput::kFd));
}

TEST_F(UinputKeysTest, UnopenableDeviceIsAnError) {
    system_.failOpen = true;
    system_.failErrno = EACCES;
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(error_, "cannot open /dev/uinput: Permission denied");
}

TEST_F(UinputKeysTest, RefusedSetupClosesTheDevice) {
    // The last setup request fails, when the descriptor is already open, so Create itself has to
    // close it; ElementsAre also rules out a second close.
    system_.failRequest = UI_DEV_CREATE;
    system_.failErrno = EINVAL;
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(error_, "cannot create a keyboard on /dev/uinput: Invalid argument");
    EXPECT_THAT(system_.closed, ElementsAre(FakeUinput::kFd));
}

}  // namespace
