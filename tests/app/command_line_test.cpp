// Command ids by name or number, for send-command.
#include <gtest/gtest.h>

#include "app/command_names.h"
#include "app/ids.h"

// Names match whole and in their exact case; numbers are decimal and below 65536. "0" gives id 0,
// which differs from the empty answer for bad text.
TEST(CommandNames, NamesAndNumbersGiveTheirIds) {
    EXPECT_EQ(CommandIdFromText("ID_LED_SCAN"), ID_LED_SCAN);
    EXPECT_EQ(CommandIdFromText("32777"), ID_LED_REC);
    EXPECT_EQ(CommandIdFromText("0"), 0u);
    for (const char* bad : {"", "id_led_scan", "65536", "-1", "0x10", "ID_LED"})
        EXPECT_FALSE(CommandIdFromText(bad)) << bad;
}
