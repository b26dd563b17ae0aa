// The window's posted-message queue is bounded: a flood costs counted, reported drops, never
// memory, and a close request overtakes whatever is queued.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "support/fake_platform.h"

namespace {

using platform::Dialog;
using testing::ElementsAre;

constexpr UINT kWork = WM_USER + 1;
constexpr UINT kReport = WM_USER + 2;  // where the drop report landed among the messages

class RecordingDialog final : public platform::Dialog {
  public:
    explicit RecordingDialog(platform::Shell& shell) : Dialog(shell) {
        OnPostsDropped([this](std::size_t count) { seen.push_back({kReport, count}); });
    }
    std::vector<std::pair<UINT, WPARAM>> seen;

  protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM, LRESULT*) override {
        seen.push_back({message, wParam});
        return true;
    }
};

void DispatchAll(Dialog& dialog, std::size_t until,
                 const std::vector<std::pair<UINT, WPARAM>>& seen) {
    while (seen.size() < until) dialog.DispatchPending();
}

TEST(QueueBound, AFloodIsDroppedPastTheBoundAndEachRunOfDropsIsReportedOnceInItsPlace) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    const WPARAM bound = Dialog::kMaxPosted;
    for (WPARAM i = 0; i < bound; ++i) ASSERT_TRUE(dialog.PostMessage(kWork, i, 0));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(dialog.PostMessage(kWork, 99, 0));

    dialog.DispatchPending();  // room again: the run of three has ended
    ASSERT_TRUE(dialog.PostMessage(kWork, bound, 0));
    DispatchAll(dialog, bound + 2, dialog.seen);
    ASSERT_EQ(dialog.seen.size(), bound + 2);
    for (WPARAM i = 0; i < bound; ++i) ASSERT_EQ(dialog.seen[i], std::make_pair(kWork, i));
    // The report comes after everything queued before the drops and before what came after.
    EXPECT_EQ(dialog.seen[bound], std::make_pair(kReport, WPARAM{3}));
    EXPECT_EQ(dialog.seen[bound + 1], std::make_pair(kWork, bound));

    // A second flood is a second run, with a report of its own.
    dialog.seen.clear();
    for (WPARAM i = 0; i < bound + 5; ++i) dialog.PostMessage(kWork, i, 0);
    DispatchAll(dialog, bound + 1, dialog.seen);
    EXPECT_EQ(dialog.seen.back(), std::make_pair(kReport, WPARAM{5}));
}

TEST(QueueBound, ACloseRequestOvertakesQueuedWorkAndIsNeverDropped) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    for (WPARAM i = 0; i < Dialog::kMaxPosted; ++i) dialog.PostMessage(kWork, i, 0);
    // From the thread that watches for signals, as SIGTERM arrives.
    bool accepted = false;
    std::thread signals([&] { accepted = dialog.PostMessage(WM_CLOSE, 0, 0); });
    signals.join();
    EXPECT_TRUE(accepted);
    dialog.DispatchPending();
    ASSERT_FALSE(dialog.seen.empty());
    EXPECT_EQ(dialog.seen.front().first, static_cast<UINT>(WM_CLOSE));
    // Asked for twice, it is still handled once.
    dialog.PostMessage(WM_CLOSE, 0, 0);
    dialog.PostMessage(WM_CLOSE, 0, 0);
    dialog.seen.clear();
    dialog.DispatchPending();
    EXPECT_EQ(dialog.seen.front().first, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(dialog.seen[1].first, kWork);
}

TEST(QueueBound, CallsFromOtherThreadsAreNeverDroppedByAFullQueue) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    for (WPARAM i = 0; i < Dialog::kMaxPosted; ++i) dialog.PostMessage(kWork, i, 0);
    shell.WaitForWake();  // the posts' wake-ups, so that the next one is the call's
    bool ran = false;
    std::thread caller([&] { EXPECT_TRUE(dialog.Send([&] { ran = true; })); });
    ASSERT_TRUE(shell.WaitForWake());
    dialog.DispatchPending();
    caller.join();
    EXPECT_TRUE(ran);
}

TEST(QueueBound, AProducerThatWaitsForRoomLosesNothingAndIsReleasedWhenTheWindowGoes) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    for (WPARAM i = 0; i < Dialog::kMaxPosted; ++i) dialog.PostMessage(kWork, i, 0);
    bool posted = false;
    std::thread producer([&] {
        posted = dialog.PostMessageWaiting(kWork, Dialog::kMaxPosted, 0);
    });
    DispatchAll(dialog, Dialog::kMaxPosted + 1, dialog.seen);  // makes room, then takes its post
    producer.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(dialog.seen.back(), std::make_pair(kWork, WPARAM{Dialog::kMaxPosted}));

    for (WPARAM i = 0; i < Dialog::kMaxPosted; ++i) dialog.PostMessage(kWork, i, 0);
    bool postedAfterTheEnd = true;
    std::thread waiting([&] { postedAfterTheEnd = dialog.PostMessageWaiting(kWork, 0, 0); });
    dialog.DestroyWindow();
    waiting.join();  // returns: nobody will make room any more
    EXPECT_FALSE(postedAfterTheEnd);
}

// A thread that does not wait for its calls (the link's log lines) goes on at once, its calls run
// in order behind the waited ones before them; past the bound it waits for its own, and a window
// that goes releases it.
TEST(QueueBound, CallsThatAreNotWaitedForKeepTheirOrderAndHoldBackAFloodPastTheBound) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    std::thread first([&] {
        EXPECT_TRUE(dialog.SendNoWait([&] { dialog.seen.push_back({kWork, 0}); }));
        EXPECT_TRUE(dialog.SendNoWait([&] { dialog.seen.push_back({kWork, 1}); }));
    });
    first.join();  // returned with nothing dispatched
    EXPECT_TRUE(dialog.seen.empty());
    dialog.PostMessage(kReport, 0, 0);
    dialog.DispatchPending();
    EXPECT_THAT(dialog.seen,
                ElementsAre(std::make_pair(kWork, WPARAM{0}), std::make_pair(kWork, WPARAM{1}),
                            std::make_pair(kReport, WPARAM{0})));

    dialog.seen.clear();
    std::thread([&] {
        for (WPARAM i = 0; i < Dialog::kMaxPosted; ++i)
            dialog.SendNoWait([&dialog, i] { dialog.seen.push_back({kWork, i}); });
    }).join();
    shell.WaitForWake();  // theirs, so that the next one is the call past the bound
    std::atomic<bool> lastRan{false};
    std::thread past([&] {
        dialog.SendNoWait([&] {
            dialog.seen.push_back({kWork, Dialog::kMaxPosted});
            lastRan = true;
        });
        EXPECT_TRUE(lastRan);  // back only once it has run
    });
    ASSERT_TRUE(shell.WaitForWake());
    DispatchAll(dialog, Dialog::kMaxPosted + 1, dialog.seen);
    past.join();
    for (WPARAM i = 0; i <= Dialog::kMaxPosted; ++i)
        ASSERT_EQ(dialog.seen[i], std::make_pair(kWork, i));

    std::thread([&] {
        for (WPARAM i = 0; i < Dialog::kMaxPosted; ++i) dialog.SendNoWait([] {});
    }).join();
    shell.WaitForWake();  // theirs, so that the next one is the waiting call's
    bool ranAfterTheEnd = false;
    bool queuedAfterTheEnd = true;
    std::thread waiting(
        [&] { queuedAfterTheEnd = dialog.SendNoWait([&] { ranAfterTheEnd = true; }); });
    ASSERT_TRUE(shell.WaitForWake());
    dialog.DestroyWindow();
    waiting.join();
    EXPECT_FALSE(queuedAfterTheEnd);
    EXPECT_FALSE(ranAfterTheEnd);
}

}  // namespace
