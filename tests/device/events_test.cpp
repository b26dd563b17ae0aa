// Device events: names, sources, the first foot-switch event, the mapped key first, and the line
// of an event from another thread sent as it is posted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "app/ids.h"
#include "device/event_names.h"
#include "link/protocol.h"
#include "link/server.h"
#include "link/test_client.h"
#include "platform/button_tap.h"
#include "platform/dict_driver.h"
#include "support/test_window.h"

using testing::ElementsAre;
using testing_support::TestWindow;

namespace {

class Events : public testing::Test {
  protected:
    void SetUp() override {
        // The flag is a global and outlives a test, so an earlier foot-switch event in the same
        // process would otherwise decide this test's outcome.
        g_firstFootSwitchEvent = true;
        ASSERT_TRUE(t.Start());
        // Drops the start-up lines, so the log holds only what the events add.
        t.window->m_listMessages.ResetContent();
    }
    // The upper 16 bits of lParam are the source and the lower 16 the event code: 0x00010006 is
    // source 1, MIC, with code 6, RECORD_P.
    void Notify(std::uint32_t lParam) {
        t.window->DispatchMessage(platform::WM_DICT_NOTIFY, 0x1234, static_cast<LPARAM>(lParam));
    }
    TestWindow t;
};

struct NameCase {
    std::uint16_t code;
    const char* name;
};

class EventNames : public testing::TestWithParam<NameCase> {};

TEST_P(EventNames, EveryCodeHasItsName) {
    EXPECT_STREQ(EventName(GetParam().code), GetParam().name);
}

// The cases sit on both sides of the gaps: 29 and 30, 43 and 44, 50 and 51. Code 45 lies between
// two F keys and has no name. Code 1 is ERROR in capitals, unlike the Error given for codes
// without a name.
INSTANTIATE_TEST_SUITE_P(
    Table, EventNames,
    testing::Values(NameCase{0, "Error"}, NameCase{1, "ERROR"}, NameCase{2, "STOP_P"},
                    NameCase{6, "RECORD_P"}, NameCase{11, "LETTEREND_R"},
                    NameCase{29, "CMD_DIRECT_RECORD_RELEASED"}, NameCase{30, "Error"},
                    NameCase{43, "Error"}, NameCase{44, "F1_P"}, NameCase{45, "Error"},
                    NameCase{46, "F2_P"}, NameCase{48, "F3_P"}, NameCase{50, "F4_P"},
                    NameCase{51, "Error"}, NameCase{0xFFFF, "Error"}));

TEST(SourceNames, MicrophoneFootSwitchAndEverythingElse) {
    EXPECT_STREQ(SourceName(1), "MIC");
    EXPECT_STREQ(SourceName(2), "FSW");
    EXPECT_STREQ(SourceName(0), "Error");
    EXPECT_STREQ(SourceName(3), "Error");
}

// Four notifications give three lines. The one left out is STOP_P from the foot switch, and the
// STOP_R after it is logged because the flag has been used up.
TEST_F(Events, TheFirstFootSwitchEventGoesUnloggedOtherSourcesLeaveTheFlag) {
    Notify(0x00010006);  // microphone first: logged, flag stays
    Notify(0x00030006);  // another source: logged as Error, flag stays
    Notify(0x00020002);  // the first foot-switch event: not logged
    Notify(0x00020003);
    EXPECT_THAT(t.Log(), ElementsAre("MIC => RECORD_P", "Error => RECORD_P", "FSW => STOP_R"));
    EXPECT_FALSE(g_firstFootSwitchEvent);
}

TEST_F(Events, AMappedButtonTypesItsHotkeyBeforeTheLine) {
    // The low part, 0x41, is the key A and 0x20000 stands for ctrl. Ctrl must go down before the
    // key and come up after it, or the target would see a plain a.
    t.window->m_hotkeys[4] = 0x20041;  // ctrl+a on end of letter
    Notify(0x0001000A);
    EXPECT_THAT(t.keys.Events(), ElementsAre(std::pair<std::uint16_t, bool>{0x11, true},
                                             std::pair<std::uint16_t, bool>{0x41, true},
                                             std::pair<std::uint16_t, bool>{0x41, false},
                                             std::pair<std::uint16_t, bool>{0x11, false}));
    EXPECT_THAT(t.Log(), ElementsAre("MIC => LETTEREND_P"));
}

// The codes are 44, 45 and 11 in decimal. Slot 1 holds a key that none of these events may type.
TEST_F(Events, UnmappedButtonsAndEmptySlotsTypeNothing) {
    t.window->m_hotkeys[0] = 0;
    t.window->m_hotkeys[1] = 0x41;
    Notify(0x0001002C);  // F1, slot empty
    Notify(0x0001002D);  // 45: no button
    Notify(0x0001000B);  // end-of-letter release
    EXPECT_TRUE(t.keys.Events().empty());
    EXPECT_THAT(t.Log(), ElementsAre("MIC => F1_P", "MIC => Error", "MIC => LETTEREND_R"));
}

// With no client connected, a button bound in the settings types its binding in place of the
// client's leftover one; a button without such a binding keeps the client's.
TEST(EventsWithoutClient, TheSettingsBindingTakesThePressAndTheClientsStaysForTheRest) {
    g_firstFootSwitchEvent = true;
    TestWindow t({}, {{"f1", 44, 0x51, false}, {"frwd", 12, 0x25, true}});
    ASSERT_TRUE(t.Start());
    EXPECT_THAT(t.Log(), testing::Contains("Buttons while no client is connected: f1 types q, "
                                           "frwd holds left."));
    t.window->m_hotkeys[0] = 0x41;  // F1: a
    t.window->m_hotkeys[1] = 0x42;  // F2: b
    auto notify = [&](std::uint32_t lParam) {
        t.window->DispatchMessage(platform::WM_DICT_NOTIFY, 0, static_cast<LPARAM>(lParam));
    };
    notify(0x0001002C);  // F1
    notify(0x0001002E);  // F2
    notify(0x0002000C);  // rewind on the foot switch, held as Tellgate ends
    t.Close();
    using Event = std::pair<std::uint16_t, bool>;
    EXPECT_THAT(t.keys.Events(), ElementsAre(Event{0x51, true}, Event{0x51, false},
                                             Event{0x42, true}, Event{0x42, false},
                                             Event{0x25, true}, Event{0x25, false}));
}

// While the Settings dialog learns a button, its press types nothing; a shortcut held before is
// still let go on the release.
TEST(EventsWithoutClient, APressThatIsLearntTypesNothing) {
    g_firstFootSwitchEvent = true;
    TestWindow t({}, {{"f1", 44, 0x51, false}, {"frwd", 12, 0x25, true}});
    ASSERT_TRUE(t.Start());
    auto notify = [&](std::uint32_t lParam) {
        t.window->DispatchMessage(platform::WM_DICT_NOTIFY, 0, static_cast<LPARAM>(lParam));
    };
    notify(0x0001000C);  // rewind held
    std::vector<std::uint16_t> learnt;
    platform::ListenToButtons([&](std::uint16_t, std::uint16_t code) {
        if (code % 2) return false;  // releases are not learnt
        learnt.push_back(code);
        return true;
    });
    notify(0x0001002C);  // F1
    notify(0x0001000D);  // rewind let go
    platform::ListenToButtons(nullptr);
    EXPECT_THAT(learnt, ElementsAre(44));
    using Event = std::pair<std::uint16_t, bool>;
    EXPECT_THAT(t.keys.Events(), ElementsAre(Event{0x25, true}, Event{0x25, false}));
    EXPECT_THAT(t.Log(), testing::IsSupersetOf({"MIC => F1_P", "MIC => FRWD_R"}));
}

// The window idle with a client that has connected (its connect steps handled), and device events
// posted from another thread, as the simulated device's control channel posts them.
class IdleWithClient {
  public:
    explicit IdleWithClient(std::vector<ButtonBinding> buttons = {}) : t({}, std::move(buttons)) {}
    bool Start() {
        g_firstFootSwitchEvent = true;
        return t.Start();
    }
    bool Connect() {
        if (!client.Connect("127.0.0.1", ServerPort())) return false;
        if (client.ReadLine() != kGreeting || !client.SendAll("status\n")) return false;
        if (!t.PumpUntil([&] { return client.HasData(); }) || client.ReadLine().empty()) return false;
        t.Pump();
        return true;
    }
    void PostFromAnotherThread(std::uint32_t lParam) {
        std::thread([&] {
            t.window->PostMessage(platform::WM_DICT_NOTIFY, 0, static_cast<LPARAM>(lParam));
        }).join();
    }
    int LoggedTimes(const std::string& line) {
        std::vector<std::string> log = t.Log();
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }

    testing_support::TestWindow t;
    TestClient client;
};

TEST(EventsOffTheUiThread, AQuietEventsLineGoesOutAsPostedAndItsLogLineFollowsOnce) {
    IdleWithClient w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.Connect());
    w.PostFromAnotherThread(0x00010006);
    w.PostFromAnotherThread(0x00010007);
    EXPECT_EQ(w.client.ReadLine(), "RECORD_P\n");  // nothing pumped: the UI thread has not run
    EXPECT_EQ(w.client.ReadLine(), "RECORD_R\n");
    EXPECT_EQ(w.LoggedTimes("MIC => RECORD_P"), 0);
    w.t.Pump();
    EXPECT_EQ(w.LoggedTimes("MIC => RECORD_P"), 1);
    EXPECT_EQ(w.LoggedTimes("MIC => RECORD_R"), 1);
    // No second copy of either line came: the next line is the next event's.
    w.t.window->PostMessage(platform::WM_DICT_NOTIFY, 0, 0x00010002);
    w.t.Pump();
    EXPECT_EQ(w.client.ReadLine(), "STOP_P\n");
}

// An event that types or is learnt, or that queued work comes before, is the UI thread's whole:
// what it types goes first, then its line.
TEST(EventsOffTheUiThread, AnEventThatTypesIsLearntOrIsQueuedBehindWorkWaitsForTheUiThread) {
    using Event = std::pair<std::uint16_t, bool>;
    struct Case {
        const char* name;
        std::vector<ButtonBinding> buttons;
        std::function<void(IdleWithClient&)> before;
        std::uint32_t event;
        const char* line;
        std::vector<Event> typed;
    };
    std::vector<std::uint16_t> learnt;
    const std::vector<Case> cases = {
        {"a mapped key set", {}, [](IdleWithClient& w) { w.t.window->m_hotkeys[4] = 0x41; },
         0x0001000A, "LETTEREND_P\n", {{0x41, true}, {0x41, false}}},
        {"the mapped key's setting queued before it", {},
         [](IdleWithClient& w) { w.t.window->PostMessage(WM_SET_HOTKEY, 0, 0x42); }, 0x0001002C,
         "F1_P\n", {{0x42, true}, {0x42, false}}},
        {"a button being learnt", {},
         [&](IdleWithClient&) {
             platform::ListenToButtons([&](std::uint16_t, std::uint16_t code) {
                 learnt.push_back(code);
                 return true;
             });
         },
         0x00010006, "RECORD_P\n", {}},
        // Held since before the client came: let go before the release's line goes out.
        {"a bound button's release", {{"frwd", 12, 0x25, true}}, nullptr, 0x0001000D, "FRWD_R\n",
         {{0x25, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdleWithClient w(c.buttons);
        ASSERT_TRUE(w.Start());
        if (!c.buttons.empty()) w.t.window->DispatchMessage(platform::WM_DICT_NOTIFY, 0, 0x0001000C);
        ASSERT_TRUE(w.Connect());
        if (c.before) c.before(w);
        const std::size_t typedBefore = w.t.keys.Events().size();
        w.PostFromAnotherThread(c.event);
        EXPECT_FALSE(w.client.HasData());
        w.t.Pump();
        platform::ListenToButtons(nullptr);
        std::vector<Event> typed = w.t.keys.Events();
        typed.erase(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(typedBefore));
        EXPECT_THAT(typed, testing::ElementsAreArray(c.typed));
        EXPECT_EQ(w.client.ReadLine(), c.line);
    }
    EXPECT_THAT(learnt, ElementsAre(6));
}

}  // namespace
