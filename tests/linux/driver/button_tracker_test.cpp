// What a node's keys and reports become: one press and one release per button, nothing for a
// repeat or another report, and every held button released when the node goes.
#include "platform/linux/driver/button_tracker.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "platform/linux/profiles/profile.h"

using namespace platform;

namespace {

Profile Pedals() {
    Profile profile;
    profile.buttons = {
        {"frwd", 12, 2, false, KEY_F14},
        {"play", 4, 2, false, KEY_F15},
        {"record", 6, 1, true, 0, 1, 1, 0x04},  // report 1, byte 1, bit 2
        {"stop", 2, 1, true, 0, 1, 1, 0x08},
        {"f1", 44, 1, true, 0, 2, 2, 0x01},  // report 2, byte 2
    };
    return profile;
}

using Events = std::vector<DeviceEvent>;

TEST(ButtonTracker, KeysPressOnceReleaseOnceAndRepeatNothing) {
    Profile profile = Pedals();
    ButtonTracker tracker(profile);
    EXPECT_EQ(tracker.OnKey(KEY_F15, 1), (Events{{2, 4}}));
    EXPECT_EQ(tracker.OnKey(KEY_F15, 2), Events{});
    EXPECT_EQ(tracker.OnKey(KEY_F14, 1), (Events{{2, 12}}));
    EXPECT_EQ(tracker.OnKey(KEY_F15, 0), (Events{{2, 5}}));
    // A release of a key never seen going down (held when the node was opened) says nothing.
    EXPECT_EQ(tracker.OnKey(KEY_F15, 0), Events{});
    EXPECT_EQ(tracker.OnKey(KEY_A, 1), Events{});
}

TEST(ButtonTracker, RawBitsGiveEdgesForTheirOwnReportIdOnly) {
    Profile profile = Pedals();
    ButtonTracker tracker(profile);
    const std::uint8_t recordDown[] = {1, 0x04};
    const std::uint8_t bothDown[] = {1, 0x0c};
    const std::uint8_t otherReport[] = {2, 0x00, 0x01};
    const std::uint8_t allUp[] = {1, 0x00};
    const std::uint8_t shortReport[] = {1};
    EXPECT_EQ(tracker.OnReport(recordDown), (Events{{1, 6}}));
    EXPECT_EQ(tracker.OnReport(recordDown), Events{});
    EXPECT_EQ(tracker.OnReport(bothDown), (Events{{1, 2}}));
    // Report 2 leaves the buttons of report 1 down, and presses its own.
    EXPECT_EQ(tracker.OnReport(otherReport), (Events{{1, 44}}));
    EXPECT_EQ(tracker.OnReport(shortReport), Events{});
    EXPECT_EQ(tracker.OnReport(allUp), (Events{{1, 7}, {1, 3}}));
}

TEST(ButtonTracker, ReleaseAllLetsGoOfWhatIsHeldOnce) {
    Profile profile = Pedals();
    ButtonTracker tracker(profile);
    const std::uint8_t recordDown[] = {1, 0x04};
    tracker.OnKey(KEY_F14, 1);
    tracker.OnReport(recordDown);
    EXPECT_EQ(tracker.ReleaseAll(), (Events{{2, 13}, {1, 7}}));
    EXPECT_EQ(tracker.ReleaseAll(), Events{});
}

// A microphone of the 9-byte reports: buttons in 0x80 reports only (mask in bytes 7 and 8).
constexpr const char* kMic = R"(report_prefix = "80"
[match]
vendor = 0x0911
product = 0x0c1c
[buttons]
f1 = { byte = 7, mask = 0x02 }
record = { byte = 8, mask = 0x01 }
stop = { byte = 8, mask = 0x02 }
play = { byte = 8, mask = 0x04 }
frwd = { byte = 8, mask = 0x10 }
)";

// One report after another on one tracker, and what each must give.
struct Step {
    const char* what;
    std::vector<std::uint8_t> report;
    Events expected;
};

void RunSteps(const char* profileText, const std::vector<Step>& steps) {
    ProfileResult result = ParseProfile(profileText, "/p/mic.toml", 21);
    ASSERT_TRUE(result.profile) << result.error;
    ButtonTracker tracker(*result.profile);
    for (const Step& step : steps) {
        EXPECT_EQ(tracker.OnReport(step.report), step.expected) << step.what;
    }
}

TEST(ButtonTracker, OnlyReportsOfTheSelectedKindMoveButtons) {
    RunSteps(kMic,
             {
                 {"record down", {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x01}, {{1, 6}}},
                 // Laid down: byte 8 is 1, as record's bit; not a button report.
                 {"0x9E report", {0x9e, 0, 0, 0, 0, 0, 0, 0x00, 0x01}, {}},
                 {"0x94 report with bits set", {0x94, 0, 0, 0, 0, 0x64, 0x01, 0xff, 0xff}, {}},
                 {"a command's answer", {0x83, 0, 0, 0, 0, 0, 0, 0x00, 0x80}, {}},
                 {"record still down", {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x01}, {}},
                 {"record up", {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x00}, {{1, 7}}},
                 {"a report too short for the prefix", {}, {}},
             });
}

TEST(ButtonTracker, AFunctionButtonsReleaseSendsNothingButLetsItBePressedAgain) {
    RunSteps(kMic, {
                       {"F1 down", {0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x00}, {{1, 44}}},
                       {"F1 up: no Error", {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x00}, {}},
                       {"F1 down again", {0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x00}, {{1, 44}}},
                   });
    ProfileResult result = ParseProfile(kMic, "/p/mic.toml", 21);
    ASSERT_TRUE(result.profile);
    ButtonTracker tracker(*result.profile);
    tracker.OnReport(std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x01});
    // Pulled out with F1 and record down: only record has a release to send.
    EXPECT_EQ(tracker.ReleaseAll(), (Events{{1, 7}}));
}

// A slide switch is a bit held in every 0x80 report for as long as it sits in its position.
TEST(ButtonTracker, ASlideSwitchIsAHeldButtonAndOnlyChangedBitsCount) {
    RunSteps(kMic,
             {
                 {"switch at stop", {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x02}, {{1, 2}}},
                 {"stop to play: stop goes first",
                  {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x04},
                  {{1, 3}, {1, 4}}},
                 {"F1 with the switch at play", {0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x04}, {{1, 44}}},
                 {"F1 up, still at play", {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x04}, {}},
                 {"play to rewind", {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x10}, {{1, 5}, {1, 12}}},
                 {"a status report leaves rewind held", {0x94, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
                 {"rewind to record", {0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x01}, {{1, 13}, {1, 6}}},
             });
}

// With numbered reports the prefix follows the report id.
TEST(ButtonTracker, APrefixFollowsTheReportIdWhereTheButtonNamesOne) {
    RunSteps(R"([match]
vendor = 1
product = 2
[buttons]
play = { report = 5, report_prefix = "80", byte = 2, mask = 0x01 }
)",
             {
                 {"id 5, 80", {0x05, 0x80, 0x01}, {{1, 4}}},
                 {"id 5, 81", {0x05, 0x81, 0x00}, {}},
                 {"id 6, 80", {0x06, 0x80, 0x00}, {}},
                 {"id 5, 80 again", {0x05, 0x80, 0x00}, {{1, 5}}},
             });
}

}  // namespace
