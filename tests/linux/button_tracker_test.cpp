// What a node's keys and reports become: one press and one release per button, nothing for a
// repeat or another report, and every held button released when the node goes.
#include "platform/linux/button_tracker.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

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

}  // namespace
