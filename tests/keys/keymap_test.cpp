// The key that each virtual-key code presses under real layouts, compiled from the system's
// xkb-data as the uinput keyboard compiles them.
#include "platform/uinput/keymap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <ostream>
#include <string>

namespace {

using platform::KeyPositions;
using platform::LayoutName;

struct Placed {
    const char* layout;
    const char* variant;
    std::uint16_t virtualKey;
    const char* key;  // what the row means, for the message
    int evdev;
    const char* evdevName;
};

#define EVDEV(code) code, #code

std::ostream& operator<<(std::ostream& out, const Placed& row) {
    out << row.layout << (*row.variant ? ":" : "") << row.variant << " " << row.key;
    return out;
}

class LayoutPlaces : public testing::TestWithParam<Placed> {
  protected:
    // Each layout is compiled once for the whole table.
    static const KeyPositions& Compiled(const LayoutName& name) {
        static std::map<std::string, KeyPositions> compiled;
        const std::string text = platform::LayoutText(name);
        auto found = compiled.find(text);
        if (found == compiled.end()) {
            std::string error;
            auto positions = KeyPositions::ForLayout(name, &error);
            EXPECT_TRUE(positions.has_value()) << error;
            found = compiled.emplace(text, positions.value_or(KeyPositions())).first;
        }
        return found->second;
    }
};

TEST_P(LayoutPlaces, PressTheKeyThatGivesTheCharacter) {
    const Placed& row = GetParam();
    const int actual = Compiled({row.layout, row.variant}).Evdev(row.virtualKey);
    EXPECT_EQ(actual, row.evdev) << row << ": expected " << row.evdevName << " (" << row.evdev
                                 << "), got " << actual;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LayoutPlaces,
    testing::Values(
        // French: letters move with the layout; digits are at the second level of their keys, so
        // they keep their US places.
        Placed{"fr", "", 'A', "a", EVDEV(KEY_Q)}, Placed{"fr", "", 'Q', "q", EVDEV(KEY_A)},
        Placed{"fr", "", 'Z', "z", EVDEV(KEY_W)}, Placed{"fr", "", 'W', "w", EVDEV(KEY_Z)},
        Placed{"fr", "", 'M', "m", EVDEV(KEY_SEMICOLON)}, Placed{"fr", "", 'Y', "y", EVDEV(KEY_Y)},
        Placed{"fr", "", '1', "1", EVDEV(KEY_1)}, Placed{"fr", "", '0', "0", EVDEV(KEY_0)},
        Placed{"fr", "", 0xBC, "VK_OEM_COMMA", EVDEV(KEY_M)},
        Placed{"fr", "", 0x74, "F5", EVDEV(KEY_F5)},
        Placed{"fr", "", 0x20, "space", EVDEV(KEY_SPACE)},
        Placed{"fr", "", 0x61, "keypad 1", EVDEV(KEY_KP1)},
        Placed{"fr", "", 0xA5, "right Alt", EVDEV(KEY_RIGHTALT)},
        // German: z and y trade places; digits are at the first level.
        Placed{"de", "", 'Z', "z", EVDEV(KEY_Y)}, Placed{"de", "", 'Y', "y", EVDEV(KEY_Z)},
        Placed{"de", "", 'A', "a", EVDEV(KEY_A)}, Placed{"de", "", 'Q', "q", EVDEV(KEY_Q)},
        Placed{"de", "", 'M', "m", EVDEV(KEY_M)}, Placed{"de", "", '1', "1", EVDEV(KEY_1)},
        Placed{"de", "", 0xBD, "VK_OEM_MINUS", EVDEV(KEY_SLASH)},
        Placed{"de", "", 0x74, "F5", EVDEV(KEY_F5)},
        Placed{"de", "", 0x20, "space", EVDEV(KEY_SPACE)},
        Placed{"de", "nodeadkeys", 'Z', "z", EVDEV(KEY_Y)},
        // US: every key where the table has it.
        Placed{"us", "", 'A', "a", EVDEV(KEY_A)}, Placed{"us", "", 'Q', "q", EVDEV(KEY_Q)},
        Placed{"us", "", 'Z', "z", EVDEV(KEY_Z)}, Placed{"us", "", 'Y', "y", EVDEV(KEY_Y)},
        Placed{"us", "", 'M', "m", EVDEV(KEY_M)}, Placed{"us", "", '1', "1", EVDEV(KEY_1)},
        Placed{"us", "", 0xBA, "VK_OEM_1", EVDEV(KEY_SEMICOLON)},
        Placed{"us", "", 0x74, "F5", EVDEV(KEY_F5)},
        Placed{"us", "", 0x20, "space", EVDEV(KEY_SPACE)},
        // A layout without Latin letters: they keep their US places, as on Windows.
        Placed{"ru", "", 'A', "a", EVDEV(KEY_A)}, Placed{"ru", "", 'Q', "q", EVDEV(KEY_Q)}));

TEST(KeyPositions, EveryKeyItPressesIsAnnounced) {
    for (const char* layout : {"us", "fr", "de"}) {
        std::string error;
        auto positions = KeyPositions::ForLayout({layout, ""}, &error);
        ASSERT_TRUE(positions) << error;
        const std::vector<std::uint16_t> codes = positions->Codes();
        for (unsigned code = 0; code < 256; ++code) {
            const std::uint16_t evdev = positions->Evdev(static_cast<std::uint16_t>(code));
            if (evdev != 0) {
                EXPECT_THAT(codes, testing::Contains(evdev)) << layout << " 0x" << std::hex << code;
            }
        }
    }
}

TEST(KeyPositions, CodesWithoutAKeyPressNothing) {
    const KeyPositions us;
    EXPECT_EQ(us.Evdev(0x3B), 0);     // no virtual key
    EXPECT_EQ(us.Evdev(0x2B), 0);     // VK_EXECUTE: no Linux key
    EXPECT_EQ(us.Evdev(0x1041), 0);   // beyond the codes
    EXPECT_EQ(us.Evdev('A'), KEY_A);  // the US places without a keymap
}

TEST(KeyPositions, UnknownLayoutOrVariantIsAnErrorNamingIt) {
    for (const LayoutName& name : {LayoutName{"xx", ""}, LayoutName{"de", "bogus"}}) {
        std::string error;
        EXPECT_FALSE(KeyPositions::ForLayout(name, &error));
        EXPECT_THAT(error, testing::StartsWith("cannot compile keyboard layout '" +
                                               platform::LayoutText(name) + "' (xkbcommon: "));
    }
}

}  // namespace
