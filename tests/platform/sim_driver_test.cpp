// The simulated driver answers like the real one and delivers events to the activated window.
#include "platform/sim/sim_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dict_driver.h"
#include "platform/sim/sim_buttons.h"
#include "support/fake_platform.h"
#include "support/test_window.h"

using namespace platform;

namespace {

// Uses the same table that the query below indexes, so a row number means the same model to the
// options, to Plug and to the query.
SimOptions Options() {
    SimOptions options;
    options.queryWords = testing_support::ModelQueryWords();
    return options;
}

// The driver returns the new device's id in the block, and later commands must carry it. The 0
// passed first only says that there is no device yet.
std::uint32_t Open(SimDriver& driver) {
    MciBlock open;
    open.deviceType = "DictCtrl";
    EXPECT_EQ(driver.SendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_SHAREABLE, &open), 0u);
    return open.deviceId;
}

TEST(SimDriver, AnswersQueriesFromItsConnectedModelsAndPlugging) {
    SimDriver driver(Options());
    std::uint32_t id = Open(driver);
    // The return code tells whether the command worked; the answer itself comes in the block: 1
    // for a plugged model, 0 for one that is not.
    auto query = [&](int row) {
        MciBlock block;
        EXPECT_EQ(driver.SendCommand(id, MCI_DICT_QUERY_DEVICE,
                                     testing_support::ModelQueryWords()[row], &block),
                  0u);
        return block.value;
    };
    // Options() leaves the connected rows at their default, which has row 7 plugged and row 5 not.
    EXPECT_EQ(query(7), 1u);
    EXPECT_EQ(query(5), 0u);
    ASSERT_TRUE(driver.Plug(5, true, nullptr));
    ASSERT_TRUE(driver.Plug(7, false, nullptr));
    EXPECT_EQ(query(5), 1u);
    EXPECT_EQ(query(7), 0u);
    EXPECT_FALSE(driver.Plug(21, true, nullptr));
}

TEST(SimDriver, InjectedFailuresAndCommandsToAClosedDevice) {
    SimOptions options = Options();
    // Each injected result belongs to one command, so opening and closing still succeed. The
    // direct mode result must come back with all its 32 bits, not only the low word.
    options.queryResult = 263;
    options.directModeResult = 0x0001026E;
    SimDriver driver(options);
    std::uint32_t id = Open(driver);
    MciBlock block;
    EXPECT_EQ(driver.SendCommand(id, MCI_DICT_QUERY_DEVICE, 0x00800000, &block), 263u);
    EXPECT_EQ(driver.SendCommand(id, MCI_DICT_DIRECT_MODE, MCI_DICT_DIRECT_MODE_ON, &block),
              0x0001026Eu);
    EXPECT_EQ(driver.SendCommand(id, MCI_CLOSE, 0, nullptr), 0u);
    // The id died with the close, so even a deactivate is refused.
    EXPECT_EQ(driver.SendCommand(id, MCI_DICT_DEACTIVATE, 0, nullptr), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(driver.SendCommand(0, MCI_DICT_SET_LED, MCI_DICT_LED_STATE, &block),
              MCIERR_INVALID_DEVICE_ID);
}

TEST(SimDriver, EventsGoToTheActivatedWindowOnly) {
    testing_support::TestWindow t;
    std::string error;
    EXPECT_FALSE(t.driver.sim.PostEvent(1, 6, &error));  // not yet activated
    ASSERT_TRUE(t.Start());
    // Code 6 is the press of "record", as the button test below pins down, hence RECORD_P in the
    // log.
    EXPECT_TRUE(t.driver.sim.PostEvent(1, 6, &error)) << error;
    t.Pump();
    EXPECT_EQ(t.Log().back(), "MIC => RECORD_P");
}

TEST(SimButtons, NamesMapToTheirPressAndReleaseCodes) {
    EXPECT_EQ(ButtonEventCode("record", true), 6);
    EXPECT_EQ(ButtonEventCode("record", false), 7);
    EXPECT_EQ(ButtonEventCode("eol", true), 10);
    EXPECT_EQ(ButtonEventCode("f1", true), 44);
    EXPECT_EQ(ButtonEventCode("f4", false), 51);
    EXPECT_EQ(ButtonEventCode("direct-record", true), 28);
    // Names are matched with their case, and one that is not known gives an empty result, not some
    // default code.
    EXPECT_FALSE(ButtonEventCode("RECORD", true));
}

}  // namespace
