/*
 * Runs ParseHotkeySpec over tables of specs and the codes they must give. A code has the key in
 * its low bits and the modifiers from 0x10000 up; -1 means rejected and 0 an empty spec. The
 * tables share one parameterised test and are split by main key, modifiers, separators and length.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "keys/hotkey.h"

namespace {

struct SpecCase {
    std::string spec;
    std::int32_t code;
};

// Used in failure messages: PrintToString escapes unprintable bytes, and in hex a -1 reads as
// ffffffff.
std::ostream& operator<<(std::ostream& out, const SpecCase& row) {
    return out << testing::PrintToString(row.spec) << " -> " << std::hex << row.code;
}

class ParseHotkeySpecRows : public testing::TestWithParam<SpecCase> {};

TEST_P(ParseHotkeySpecRows, GivesTheCode) {
    const SpecCase& row = GetParam();
    // The parser gets a copy, which is compared with the row afterwards to show that it was left
    // as it was.
    std::string spec = row.spec;
    EXPECT_EQ(ParseHotkeySpec(spec.c_str()), row.code) << "spec " << testing::PrintToString(spec);
    EXPECT_EQ(spec, row.spec) << "the parser wrote to its spec";
}

// Blanks are skipped in front but not behind, and letters give their upper-case code. A function
// key is 0x6F plus its number: f12 gives 0x6F + 12 = 0x7B, and f13 is out of range. Reading the
// number stops at the first other character, so "f1x" is f1 and "fx" counts as 0; "f" alone is the
// letter.
INSTANTIATE_TEST_SUITE_P(
    MainKeys, ParseHotkeySpecRows,
    testing::Values(SpecCase{"a", 0x41}, SpecCase{"A", 0x41}, SpecCase{"z", 0x5A},
                    SpecCase{"  a", 0x41}, SpecCase{"space", 0x20}, SpecCase{"SPACE", 0x20},
                    SpecCase{"f1", 0x70}, SpecCase{"F12", 0x7B}, SpecCase{"f13", -1},
                    SpecCase{"f99999", -1}, SpecCase{"f0", 0x6F}, SpecCase{"fx", 0x6F},
                    SpecCase{"foo", 0x6F}, SpecCase{"f1x", 0x70}, SpecCase{"f01", 0x70},
                    SpecCase{"f", 0x46}, SpecCase{"F", 0x46}, SpecCase{"7", 0x37},
                    SpecCase{".", 0x2E}, SpecCase{"~", 0x7E}, SpecCase{"ab", -1},
                    SpecCase{"spaces", -1}, SpecCase{"a ", -1}, SpecCase{"\ta", -1},
                    SpecCase{"+", -1}, SpecCase{"+ctrl", -1}, SpecCase{"", 0}, SpecCase{"    ", 0},
                    SpecCase{"fabcdef", -1}));

// Each modifier sets one bit, so order and repeats do not matter: f12+os+alt is 0x7B, 0x80000 and
// 0x10000 together, 0x9007B. An empty token ends the spec, so what follows "++" is not looked at,
// not even "bogus".
INSTANTIATE_TEST_SUITE_P(
    Modifiers, ParseHotkeySpecRows,
    testing::Values(SpecCase{"a+ctrl", 0x20041}, SpecCase{"a+CTRL+Shift", 0x60041},
                    SpecCase{"a+alt+ctrl+shift+os", 0xF0041}, SpecCase{"a+os", 0x80041},
                    SpecCase{"a+alt", 0x10041}, SpecCase{"space+shift", 0x40020},
                    SpecCase{"f12+os+alt", 0x9007B}, SpecCase{"a+ctrl+", 0x20041},
                    SpecCase{"a++ctrl", 0x41}, SpecCase{"a+ctrl++bogus", 0x20041},
                    SpecCase{"a+control", -1}, SpecCase{"a+ctr", -1}, SpecCase{"a+ctrl ", -1},
                    SpecCase{"a +ctrl", -1}, SpecCase{"a+ ctrl", -1}, SpecCase{"a+ctrl+x", -1},
                    SpecCase{"a+ctrl+ctrl", 0x20041}));

// Bytes below 0x20 and of 0x80 and above end a token just as '+' does.
INSTANTIATE_TEST_SUITE_P(OtherSeparators, ParseHotkeySpecRows,
                         testing::Values(SpecCase{"a\x01"
                                                  "ctrl",
                                                  0x20041},
                                         SpecCase{"a\x80"
                                                  "ctrl",
                                                  0x20041},
                                         SpecCase{"a+ctrl\x1f"
                                                  "alt",
                                                  0x30041},
                                         SpecCase{"a+ctrl\x1f", 0x20041}));

// The limit is 30 characters after the leading blanks: "a", five times "+ctrl" and "+alt" make 1 +
// 25 + 4 = 30, and one more "+" is too many.
INSTANTIATE_TEST_SUITE_P(Length, ParseHotkeySpecRows,
                         testing::Values(SpecCase{"a+ctrl+ctrl+ctrl+ctrl+ctrl+alt", 0x30041},
                                         SpecCase{"a+ctrl+ctrl+ctrl+ctrl+ctrl+alt+", -1},
                                         SpecCase{"   a+ctrl+ctrl+ctrl+ctrl+ctrl+alt", 0x30041},
                                         SpecCase{std::string(40, ' ') + "a", 0x41}));

// A null pointer differs from an empty spec, which gives 0.
TEST(ParseHotkeySpec, MissingSpecIsRejected) { EXPECT_EQ(ParseHotkeySpec(nullptr), -1); }

}  // namespace
