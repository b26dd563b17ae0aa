// The status board tells its one listener of every change, in the order of the changes.
#include "platform/status_board.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/dict_driver.h"
#include "platform/sim/sim_driver.h"
#include "support/test_window.h"

using namespace platform;

TEST(StatusBoard, TellsItsListenerOfEachChangeOnly) {
    StatusBoard board;
    std::vector<StatusSnapshot> heard;
    board.SetListener([&heard](const StatusSnapshot& s) { heard.push_back(s); });
    board.SetLamp(LED_REC);
    board.SetLamp(LED_REC);  // no change, no call
    board.SetClientConnected(true);
    board.SetDevicePresent(false);  // already so
    board.SetDevicePresent(true);
    ASSERT_EQ(heard.size(), 3u);
    // Every snapshot carries the whole state, not just the field that changed: the lamp set first
    // is still in the third one.
    EXPECT_EQ(heard[0], (StatusSnapshot{LED_REC, false, false, "", "", {}}));
    EXPECT_EQ(heard[1], (StatusSnapshot{LED_REC, true, false, "", "", {}}));
    EXPECT_EQ(heard[2], (StatusSnapshot{LED_REC, true, true, "", "", {}}));
    EXPECT_EQ(board.Get(), heard.back());

    // A null listener ends the calls, but the board goes on keeping its state: `heard` stays at 3
    // while clientConnected turns false.
    board.SetListener(nullptr);
    board.SetClientConnected(false);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_FALSE(board.Get().clientConnected);
}

TEST(StatusBoard, TheLastSnapshotHeardIsTheStateWhateverTheThreads) {
    StatusBoard board;
    StatusSnapshot last;
    // The listener writes `last` without a lock, so the test counts on the board to make its calls
    // one at a time, whichever thread made the change.
    board.SetListener([&last](const StatusSnapshot& s) { last = s; });
    // Sets true for even i and false for odd, so each flag ends false at i = 1999, after as many
    // changes as the loop can make.
    auto flip = [&board](auto set) {
        for (int i = 0; i < 2000; ++i) set(i % 2 == 0);
    };
    std::thread client([&] { flip([&](bool on) { board.SetClientConnected(on); }); });
    std::thread device([&] { flip([&](bool on) { board.SetDevicePresent(on); }); });
    for (int i = 0; i < 2000; ++i) board.SetLamp(i % 2 == 0 ? LED_REC : LED_INS_BLINK);
    client.join();
    device.join();
    // Compared after both joins, when no setter can still run. A snapshot delivered behind a newer
    // one would leave `last` stale here.
    EXPECT_EQ(last, board.Get());
}

TEST(StatusBoard, TheSimulatedDriverSaysWhetherAModelIsPlugged) {
    SimOptions options;
    options.queryWords = testing_support::ModelQueryWords();
    // No row is connected at the start, so the first check finds no device present.
    options.connectedRows = {};
    SimDriver driver(options);
    EXPECT_FALSE(Status().Get().devicePresent);
    ASSERT_TRUE(driver.Plug(3, true, nullptr));
    ASSERT_TRUE(driver.Plug(7, true, nullptr));
    // Row 7 is still plugged when row 3 goes, so the device stays present; the flag falls with the
    // last model, not with the first one unplugged.
    ASSERT_TRUE(driver.Plug(3, false, nullptr));
    EXPECT_TRUE(Status().Get().devicePresent);
    ASSERT_TRUE(driver.Plug(7, false, nullptr));
    EXPECT_FALSE(Status().Get().devicePresent);
}
