// The main window: start-up order, the message log's rules, the shutdown sequence, the routing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/ids.h"
#include "platform/dict_driver.h"
#include "support/test_window.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::TestWindow;

namespace {

const std::string kRule(43, '-');

// A whole start against the simulated driver, checked line by line: rule lines set off the about
// text, and the detection's result comes last.
TEST(StartUp, WritesTheOpenLineTheAboutTextAndTheDetectionInOrder) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    auto log = t.Log();
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(log[0], "Device <dictctrl> opened");
    EXPECT_EQ(log[1], kRule);
    // The day is padded with a space, as __DATE__ does, so a one-digit day has two spaces before
    // it; hence the space in [ 1-3].
    EXPECT_TRUE(std::regex_match(
        log[2], std::regex(R"(Tellgate version 1\.2, built [A-Z][a-z]{2} [ 1-3]\d \d{4})")))
        << log[2];
    EXPECT_EQ(log[3], kRule);
    EXPECT_EQ(log[4], "This program connects dictation devices such as");
    EXPECT_EQ(log[5], "the Philips Speech Mike and footpedals");
    EXPECT_EQ(log[6], "with Java programs such as Klarwave Tonvexa.");
    EXPECT_EQ(log[7], "Please let this program run in the background.");
    EXPECT_EQ(log[8].rfind("For info on Tonvexa visit: ", 0), 0u);
    EXPECT_EQ(log[9], kRule);
    EXPECT_EQ(log[10], "Found USB SpeechMike Pro 6284");
    EXPECT_EQ(log[11], "----- Waiting for client to connect.");
    EXPECT_TRUE(t.shell.shownMinimized);
    EXPECT_TRUE(t.window->StartedUp());
}

TEST(StartUp, AFailedOpenShowsItsBoxAndEndsWithoutActivating) {
    platform::SimOptions options;
    options.openError = 263;
    TestWindow t(options);
    EXPECT_FALSE(t.Start());
    ASSERT_EQ(t.shell.boxes.size(), 1u);
    EXPECT_EQ(t.shell.boxes[0].first, "Opening MCI Device");
    EXPECT_EQ(t.shell.boxes[0].second,
              "ERROR:<263> Unable to open device 'DictCtrl'\nClosing Test Application!");
    EXPECT_THAT(t.Log(), IsEmpty());
    EXPECT_FALSE(t.shell.shownMinimized);
    size_t before = t.driver.commands.size();
    t.Close();
    // The shutdown still runs; with no device open its commands reach none and fail silently.
    EXPECT_THAT(t.driver.CommandsSince(before),
                ElementsAre("SET_LED 0x10000 1", "DEACTIVATE 0x0 -", "CLOSE 0x0 -"));
    // The trailing 1 matters: "DEACTIVATE 0x0 -" contains "ACTIVATE 0x0 " too, and the argument
    // tells the two commands apart.
    EXPECT_THAT(t.driver.commands,
                testing::Not(testing::Contains(testing::HasSubstr("ACTIVATE 0x0 1"))));
    EXPECT_FALSE(t.window->StartedUp());
}

// Here the open succeeded, so its log line stands and the device must be closed again. The low
// word of 0x00030005 is 5, the number the box shows.
TEST(StartUp, AFailedActivationShowsItsBoxAndTheShutdownClosesTheDriver) {
    platform::SimOptions options;
    options.activateError = 0x00030005;  // only the low word counts
    TestWindow t(options);
    EXPECT_FALSE(t.Start());
    ASSERT_EQ(t.shell.boxes.size(), 1u);
    EXPECT_EQ(t.shell.boxes[0].first, "Activate MCI Device");
    EXPECT_EQ(t.shell.boxes[0].second, "ERROR:<5> Unable to activate 'DictCtrl'");
    EXPECT_THAT(t.Log(), ElementsAre("Device <dictctrl> opened"));
    t.Close();
    EXPECT_EQ(t.driver.commands.back(), "CLOSE 0x0 -");
    EXPECT_FALSE(t.driver.sim.PostEvent(1, 6, nullptr));  // closed: no window gets events
}

// A started window whose log has been emptied.
void StartEmpty(TestWindow& t) {
    // ASSERT_TRUE returns from the function it stands in, so the helper must be void; a failed
    // start ends the helper and not the test that called it.
    ASSERT_TRUE(t.Start());
    t.window->m_listMessages.ResetContent();
}

TEST(MessageLog, KeepsAHundredLinesAndTheNextAppendEmptiesIt) {
    TestWindow t;
    StartEmpty(t);
    for (int i = 0; i < 100; ++i) t.window->AppendLog("line " + std::to_string(i));
    EXPECT_EQ(t.window->m_listMessages.GetCount(), 100);
    EXPECT_EQ(t.window->m_listMessages.GetCurSel(), -1);  // scrolled to, then nothing selected
    t.window->AppendLog("line 100");
    EXPECT_EQ(t.window->m_listMessages.GetCount(), 0);
}

// InsertLogLine skips the limit, which makes 101 lines. The next append must still clear the list,
// so a check for exactly 100 in AppendLog would not do.
TEST(MessageLog, ThePlainInsertMayPassAHundredUntilTheNextAppend) {
    TestWindow t;
    StartEmpty(t);
    for (int i = 0; i < 100; ++i) t.window->AppendLog("x");
    t.window->InsertLogLine("plain");
    EXPECT_EQ(t.window->m_listMessages.GetCount(), 101);
    t.window->AppendLog("y");
    EXPECT_EQ(t.window->m_listMessages.GetCount(), 0);
}

TEST(MessageLog, AppendsFromAnotherThreadRunOnTheUiThreadInOrder) {
    TestWindow t;
    StartEmpty(t);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        // Fifty lines stay under the hundred, so the log is not emptied midway and each line can
        // be found at its own index.
        for (int i = 0; i < 50; ++i) t.window->AppendLog(std::to_string(i));
        written = true;
    });
    // The writer waits on this thread for every step, so it is joined only once it is through.
    ASSERT_TRUE(t.PumpUntil([&] { return written.load(); }));
    writer.join();
    auto log = t.Log();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(log[static_cast<size_t>(i)], std::to_string(i));
}

// DestroyWindow must release the waiting writer, or join would hang. The wait for the wake makes
// sure the append has begun by then; without it the append might start after the window is gone,
// which is another case.
TEST(MessageLog, AWriterWaitingWhenTheWindowGoesIsReleasedAndItsLineDropped) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        t.window->AppendLog("late");
        returned = true;
    });
    ASSERT_TRUE(t.shell.WaitForWake());  // the writer is now waiting on the UI thread
    t.window->DestroyWindow();
    writer.join();
    EXPECT_TRUE(returned);
    t.window->AppendLog("after");  // on the UI thread too, nothing happens once the window is gone
    EXPECT_THAT(t.Log(), testing::Not(testing::Contains("late")));
    EXPECT_THAT(t.Log(), testing::Not(testing::Contains("after")));
}

// The command does two things, and the empty log shows that neither writes a line: the list is
// cleared, and lamp state 1 (off) is sent.
TEST(ClearMessages, EmptiesTheLogAndSwitchesTheLampsOffWithoutALine) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    size_t before = t.driver.commands.size();
    t.window->DispatchMessage(WM_COMMAND, IDC_CLEAR_MESSAGES, 0);
    EXPECT_THAT(t.Log(), IsEmpty());
    EXPECT_THAT(t.driver.CommandsSince(before), ElementsAre("SET_LED 0x10000 1"));
}

struct LampCase {
    UINT id;
    std::uint32_t state;
};

class LampCommands : public testing::TestWithParam<LampCase> {};

// Posted and pumped, so the command travels through the message queue, where other tests here
// dispatch it directly. The simulation's lamp and the text of the command are checked separately.
TEST_P(LampCommands, EachIdSetsItsLampState) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    t.window->PostMessage(WM_COMMAND, GetParam().id, 0);
    t.Pump();
    EXPECT_EQ(t.driver.sim.Lamp(), GetParam().state);
    EXPECT_EQ(t.driver.commands.back(), "SET_LED 0x10000 " + std::to_string(GetParam().state));
}

// The self-test steps through the same seven states, in the order of kScanLamps.
INSTANTIATE_TEST_SUITE_P(AllSeven, LampCommands,
                         testing::Values(LampCase{ID_LED_CMD, 10}, LampCase{ID_LED_CMDBL, 11},
                                         LampCase{ID_LED_INS, 6}, LampCase{ID_LED_INSBL, 8},
                                         LampCase{ID_LED_REC, 7}, LampCase{ID_LED_RECBL, 9},
                                         LampCase{ID_LED_OFF, 1}));

// The low word of wParam is the id, the high word the notification code: 0 for a menu choice, here
// 1. The id is a real lamp command, so a handler that looked at the low word alone would send
// SET_LED.
TEST(Routing, ACommandWithANotificationCodeIsNotAMenuChoice) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    size_t before = t.driver.commands.size();
    t.window->DispatchMessage(WM_COMMAND, (1u << 16) | ID_LED_REC, 0);
    EXPECT_THAT(t.driver.CommandsSince(before), IsEmpty());
}

TEST(Shutdown, SwitchesTheLampsOffThenDeactivatesAndCloses) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    size_t before = t.driver.commands.size();
    t.window->DispatchMessage(WM_COMMAND, ID_FILE_EXIT, 0);
    EXPECT_THAT(t.driver.CommandsSince(before),
                ElementsAre("SET_LED 0x10000 1", "DEACTIVATE 0x0 -", "CLOSE 0x0 -"));
    EXPECT_TRUE(t.shell.viewDestroyed);
    // The modal run destroys the window once more: harmless, and its commands fail silently.
    EXPECT_FALSE(t.window->DestroyWindow());
}

// With row 5 connected, one more command joins the sequence of the test above, between the lamps
// and the deactivation.
TEST(Shutdown, SwitchesDirectModeOffFirstWhenTheLastPassNeededIt) {
    platform::SimOptions options;
    options.connectedRows = {5};
    TestWindow t(options);
    ASSERT_TRUE(t.Start());
    size_t before = t.driver.commands.size();
    t.Close();
    EXPECT_THAT(t.driver.CommandsSince(before),
                ElementsAre("SET_LED 0x10000 1", "DIRECT_MODE 0x24000 0", "DEACTIVATE 0x0 -",
                            "CLOSE 0x0 -"));
}

// The message is posted before DoModal, which blocks until the run ends, so that the run finds it
// waiting. IDOK and IDCANCEL come back as themselves, while WM_CLOSE gives IDCANCEL.
TEST(Modal, EscapeEnterAndTheCloseBoxEndTheRunThroughTheShutdown) {
    for (auto [message, wParam] :
         {std::pair<UINT, WPARAM>{WM_COMMAND, IDOK}, {WM_COMMAND, IDCANCEL}, {WM_CLOSE, 0}}) {
        TestWindow t;
        t.window->PostMessage(message, wParam, 0);
        int result = t.window->DoModal();
        EXPECT_EQ(result, message == WM_CLOSE ? IDCANCEL : static_cast<int>(wParam));
        EXPECT_EQ(t.driver.commands.back(), "CLOSE 0x0 -");
        EXPECT_TRUE(t.window->IsDestroyed());
    }
}

// Fires the self-test's timer for as long as it is set; the period of each wait, in order.
std::vector<unsigned> RunScanTimer(TestWindow& t) {
    std::vector<unsigned> waits;
    // The loop ends when the handler has removed the timer. The bound of 20 stops a self-test that
    // does not end; the longest run here takes 13 steps, 6 left of one test and 7 of the next.
    for (int guard = 0; guard < 20 && t.shell.timers.count(LAMP_SCAN_TIMER) != 0; ++guard) {
        waits.push_back(t.shell.timers[LAMP_SCAN_TIMER]);
        t.window->DispatchMessage(WM_TIMER, LAMP_SCAN_TIMER, 0);
    }
    return waits;
}

const std::vector<std::string> kScanLamps = {
    "SET_LED 0x10000 10", "SET_LED 0x10000 7", "SET_LED 0x10000 6", "SET_LED 0x10000 11",
    "SET_LED 0x10000 9",  "SET_LED 0x10000 8", "SET_LED 0x10000 1"};
// Wait n comes before lamp command n: one second, then state 10; one more, then 7; and so on. So
// 10, 7 and 6 are shown for 1000 ms each and 11, 9 and 8 for 2000, and the whole takes 10 seconds.
const std::vector<unsigned> kScanWaits = {1000, 1000, 1000, 1000, 2000, 2000, 2000};

std::vector<std::string> LastLogLines(TestWindow& t, size_t n) {
    auto log = t.Log();
    // min keeps the start within the log when it has fewer than n lines.
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
}

// The second command comes during the first wait: it logs its start line again but leaves one
// timer and one pass, hence two start lines and one stop line.
TEST(LampSelfTest, RunsTheSevenStatesWithTheirPausesOnceAfterOneSecond) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    t.window->DispatchMessage(WM_COMMAND, ID_LED_SCAN, 0);
    t.window->DispatchMessage(WM_COMMAND, ID_LED_SCAN, 0);  // restarts the same wait
    EXPECT_EQ(t.shell.timers.size(), 1u);
    size_t before = t.driver.commands.size();
    // The first wait of a second, then one timer step per pause: the loop runs in between.
    EXPECT_EQ(RunScanTimer(t), kScanWaits);
    EXPECT_TRUE(t.shell.timers.empty());
    EXPECT_EQ(t.driver.CommandsSince(before), kScanLamps);
    EXPECT_THAT(LastLogLines(t, 3),
                ElementsAre("Scanning LED functions start...", "Scanning LED functions start...",
                            "Scanning LED functions stop..."));
}

// Of the two lamp commands the later one replaces the earlier, so 7 is dropped and 10 is set
// between the two tests. That makes 7 + 1 + 7 commands, and 6 + 7 waits, since the first wait was
// used up before RunScanTimer began.
TEST(LampSelfTest, CommandsGivenWhileItRunsTakeEffectAfterIt) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    t.window->DispatchMessage(WM_COMMAND, ID_LED_SCAN, 0);
    size_t before = t.driver.commands.size();
    t.window->DispatchMessage(WM_TIMER, LAMP_SCAN_TIMER, 0);  // the first state is up
    // A test asked for, and two lamp commands: the last one is the state left after the test.
    for (UINT id : {ID_LED_REC, ID_LED_SCAN, ID_LED_CMD})
        t.window->DispatchMessage(WM_COMMAND, id, 0);
    EXPECT_EQ(t.driver.commands.size(), before + 1);
    EXPECT_EQ(t.shell.timers[LAMP_SCAN_TIMER], 1000u);  // the running test's pause, not restarted

    std::vector<unsigned> waits = RunScanTimer(t);
    std::vector<std::string> lamps(kScanLamps);
    lamps.push_back("SET_LED 0x10000 10");
    lamps.insert(lamps.end(), kScanLamps.begin(), kScanLamps.end());
    EXPECT_EQ(t.driver.CommandsSince(before), lamps);
    // The rest of the first test, then a second full one after its own wait.
    std::vector<unsigned> expected(kScanWaits.begin() + 1, kScanWaits.end());
    expected.insert(expected.end(), kScanWaits.begin(), kScanWaits.end());
    EXPECT_EQ(waits, expected);
    // The second start line follows the first stop line: it is logged when the test begins, not
    // when it was asked for.
    EXPECT_THAT(LastLogLines(t, 4),
                ElementsAre("Scanning LED functions start...", "Scanning LED functions stop...",
                            "Scanning LED functions start...", "Scanning LED functions stop..."));
}

// Closing in the middle takes away the timer and the waiting lamp command: state 1 is sent, and no
// 7 follows. The stop line is missing because the test did not run to its end.
TEST(LampSelfTest, TheShutdownEndsARunningTestWithTheLampsOff) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    t.window->DispatchMessage(WM_COMMAND, ID_LED_SCAN, 0);
    t.window->DispatchMessage(WM_TIMER, LAMP_SCAN_TIMER, 0);
    t.window->DispatchMessage(WM_COMMAND, ID_LED_REC, 0);  // waits for the test: never shown
    size_t before = t.driver.commands.size();
    t.Close();
    EXPECT_EQ(t.shell.timers.count(LAMP_SCAN_TIMER), 0u);
    EXPECT_THAT(t.driver.CommandsSince(before),
                ElementsAre("SET_LED 0x10000 1", "DEACTIVATE 0x0 -", "CLOSE 0x0 -"));
    EXPECT_NE(t.Log().back(), "Scanning LED functions stop...");
}

// No self-test is running here, so a SET_LED would mean that id 2 had set off a step.
TEST(LampSelfTest, OtherTimerIdsDoNothing) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    size_t before = t.driver.commands.size();
    t.window->DispatchMessage(WM_TIMER, 2, 0);
    EXPECT_THAT(t.driver.CommandsSince(before), IsEmpty());
}

}  // namespace
