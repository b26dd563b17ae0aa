// Device events: names, sources, the first foot-switch event, and the mapped key first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ids.h"
#include "device/event_names.h"
#include "platform/button_tap.h"
#include "platform/dict_driver.h"
#include "support/test_window.h"

using testing::ElementsAre;
using testing_support::TestWindow;

namespace {

class Events : public testing::Test {
  protected:
    void SetUp() override {
        g_firstFootSwitchEvent = true;
        ASSERT_TRUE(t.Start());
        t.window->m_listMessages.ResetContent();
    }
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

TEST_F(Events, TheFirstFootSwitchEventGoesUnloggedOtherSourcesLeaveTheFlag) {
    Notify(0x00010006);  // microphone first: logged, flag stays
    Notify(0x00030006);  // another source: logged as Error, flag stays
    Notify(0x00020002);  // the first foot-switch event: not logged
    Notify(0x00020003);
    EXPECT_THAT(t.Log(), ElementsAre("MIC => RECORD_P", "Error => RECORD_P", "FSW => STOP_R"));
    EXPECT_FALSE(g_firstFootSwitchEvent);
}

TEST_F(Events, AMappedButtonTypesItsHotkeyBeforeTheLine) {
    t.window->m_hotkeys[4] = 0x20041;  // ctrl+a on end of letter
    Notify(0x0001000A);
    EXPECT_THAT(t.keys.Events(), ElementsAre(std::pair<std::uint16_t, bool>{0x11, true},
                                             std::pair<std::uint16_t, bool>{0x41, true},
                                             std::pair<std::uint16_t, bool>{0x41, false},
                                             std::pair<std::uint16_t, bool>{0x11, false}));
    EXPECT_THAT(t.Log(), ElementsAre("MIC => LETTEREND_P"));
}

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

}  // namespace
