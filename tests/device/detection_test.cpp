// Detection passes: the lines, direct mode and its result lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ids.h"
#include "support/test_window.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::TestWindow;

namespace {

// Cuts fixed counts from both ends: ten lines in front and two behind. It must be called right
// after Start, before anything else is logged, and needs a log of at least twelve lines. A change
// to the About text or to the closing lines means changing these numbers.
std::vector<std::string> LinesAfterStartUp(TestWindow& t) {
    auto log = t.Log();
    // after the open line and the About text, before the client link's port line (the window
    // listens on port 0) and its waiting line
    return {log.begin() + 10, log.end() - 2};
}

// Counts the switch-on command among all that the driver has received so far, so a test with
// several passes sees the sum.
long DirectModeOnCommands(TestWindow& t) {
    return std::count(t.driver.commands.begin(), t.driver.commands.end(), "DIRECT_MODE 0x22000 0");
}

// The rows say which models are connected, and a queryResult other than 0 is the answer given to
// the queries. One number serves as the expected flag and as the expected count of switch-on
// commands, because start-up makes a single pass and switches on at most once.
struct PassCase {
    const char* name;
    std::set<int> rows;
    std::uint32_t queryResult;
    std::vector<std::string> lines;
    int needsDirectMode;
};

class DetectionPass : public testing::TestWithParam<PassCase> {};

TEST_P(DetectionPass, ListsTheConnectedModelsInTableOrder) {
    platform::SimOptions options;
    // Rows count from 0 in the model table: row 7 is the USB SpeechMike Pro 6284, the eighth line
    // of AllModelLines.
    options.connectedRows = GetParam().rows;
    options.queryResult = GetParam().queryResult;
    TestWindow t(options);
    ASSERT_TRUE(t.Start());
    EXPECT_THAT(LinesAfterStartUp(t), ElementsAreArray(GetParam().lines));
    EXPECT_EQ(t.window->m_needsDirectMode, GetParam().needsDirectMode);
    EXPECT_EQ(DirectModeOnCommands(t), GetParam().needsDirectMode);
}

// The lines stand in table order, so a line's index here is the row number used in the cases.
std::vector<std::string> AllModelLines() {
    return {"Found LFH 6170/210",
            "Found Serial SpeechMike Pro",
            "Found USB SpeechMike Pro 6274",
            "Found USB LFH6220",
            "Found USB LFH6212",
            "Found Classic SpeechMike 6264",
            "Found Classic SpeechMike 6264_52",
            "Found USB SpeechMike Pro 6284",
            "Found Classic SpeechMike 6164",
            "Found Classic SpeechMike 6164_52",
            "Found Classic SpeechMike 6294",
            "Found Classic SpeechMike 6294_52",
            "Found SpeechMike II 5260 Classic (international)",
            "Found SpeechMike II 5262 Classic (US)",
            "Found SpeechMike II 5270 Classic Plus (international)",
            "Found SpeechMike II 5272 Classic Plus (US)",
            "Found SpeechMike II 5274 Pro",
            "Found SpeechMike II 5276 Pro Plus",
            "Found SpeechMike II 5280 Classic BC (international)",
            "Found SpeechMike II 5282 Classic BC (US)",
            "Found SpeechMike II 5284 Pro BC (US)"};
}

// The set {16, 5} is listed with row 5 first, as the table has it. In the last case no row is
// connected, yet result 263 for each query makes the pass list all the models, and direct mode is
// still switched on just once. The case names become parts of test names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionPass,
    testing::Values(PassCase{"Default", {7}, 0, {"Found USB SpeechMike Pro 6284"}, 0},
                    PassCase{"Nothing", {}, 0, {"No recognized devices are connected!"}, 0},
                    PassCase{"DirectModeModelFirst",
                             {16, 5},
                             0,
                             {"Found Classic SpeechMike 6264", "Found SpeechMike II 5274 Pro"},
                             1},
                    PassCase{"NoDirectMode",
                             {2, 17},
                             0,
                             {"Found USB SpeechMike Pro 6274", "Found SpeechMike II 5276 Pro Plus"},
                             0},
                    PassCase{"EveryQueryFails", {}, 263, AllModelLines(), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Three passes: at start-up and at the first menu command row 5 is connected, at the second menu
// command it is gone. The flag goes from 1 to 0, and with it the reason to switch direct mode off
// at the end.
TEST(Detection, APassThatFindsNoDirectModeModelClearsTheVerdictAndTheShutdownSendsNoOff) {
    platform::SimOptions options;
    options.connectedRows = {5};
    TestWindow t(options);
    ASSERT_TRUE(t.Start());
    EXPECT_EQ(t.window->m_needsDirectMode, 1);
    t.window->DispatchMessage(WM_COMMAND, ID_HELP_DEVICES, 0);
    EXPECT_EQ(DirectModeOnCommands(t), 2);  // every pass that needs it switches it on again
    t.driver.sim.Plug(5, false, nullptr);
    t.window->DispatchMessage(WM_COMMAND, ID_HELP_DEVICES, 0);
    EXPECT_EQ(t.window->m_needsDirectMode, 0);
    // The switch-off command, 0x24000 in place of 0x22000, would be sent while closing, so the
    // window must be closed before the commands are searched.
    t.Close();
    EXPECT_THAT(t.driver.commands, testing::Not(testing::Contains("DIRECT_MODE 0x24000 0")));
}

struct DirectModeCase {
    std::uint32_t result;
    const char* line;  // nullptr: none
};

class DirectModeOn : public testing::TestWithParam<DirectModeCase> {};

// Row 5 needs direct mode, so start-up sends the command and gets the result under test. An error
// adds one line after the model's own line; success adds none.
TEST_P(DirectModeOn, ComparesTheWholeResult) {
    platform::SimOptions options;
    options.connectedRows = {5};
    options.directModeResult = GetParam().result;
    TestWindow t(options);
    ASSERT_TRUE(t.Start());
    auto log = LinesAfterStartUp(t);
    if (GetParam().line == nullptr) {
        EXPECT_THAT(log, ElementsAre("Found Classic SpeechMike 6264"));
    } else {
        EXPECT_THAT(log, ElementsAre("Found Classic SpeechMike 6264", GetParam().line));
    }
    EXPECT_EQ(t.window->m_needsDirectMode, 1);  // a failure leaves the verdict for the shutdown
}

// The last case is 622 in its lower 16 bits, since 0x026E is 622, with a further bit set above
// them. Code that looked at the low word alone would report MCIERR_PSPCTRL_NOT_INSTALLED, while
// the whole number is unknown.
INSTANTIATE_TEST_SUITE_P(
    Results, DirectModeOn,
    testing::Values(
        DirectModeCase{0, nullptr},
        DirectModeCase{622, "Error MCIERR_PSPCTRL_NOT_INSTALLED in TurnDirectModeOn()"},
        DirectModeCase{623, "Error MCIERR_PSPCTRL_SET_SERIALPORTNR in TurnDirectModeOn()"},
        DirectModeCase{625, "Error MCIERR_PSPCTRL_SET_DIRECT_MODE in TurnDirectModeOn()"},
        DirectModeCase{999, "Error unknown in TurnDirectModeOn()"},
        DirectModeCase{0x0001026E, "Error unknown in TurnDirectModeOn()"}));

}  // namespace
