// Report descriptors: the top-level collections and report ids that each gives, and the reason a
// broken one is refused.
#include "platform/linux/hid/hid_descriptor.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

// Turns spaced hex text into bytes: the spaces are dropped first and the digits are then taken in
// pairs, so "06 a0 ff" gives 0x06, 0xA0, 0xFF. Empty text gives no bytes, and an odd last digit is
// dropped.
std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    // Testing i + 1 rather than size() - 1 keeps an empty string from wrapping the unsigned bound.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The expected value lists each collection as page, usage and report ids, followed by whether the
// reports are numbered.
struct GoodCase {
    const char* what;
    const char* hex;
    HidDescriptor expected;
};

class GoodDescriptor : public testing::TestWithParam<GoodCase> {};

// The asserts stop the case early where later lines depend on them: the parsed value is
// dereferenced, and both collection lists are indexed by the same i.
TEST_P(GoodDescriptor, GivesItsCollectionsAndIds) {
    std::string error;
    std::optional<HidDescriptor> parsed = ParseHidDescriptor(Hex(GetParam().hex), &error);
    ASSERT_TRUE(parsed) << GetParam().what << ": " << error;
    EXPECT_EQ(parsed->numbered, GetParam().expected.numbered) << GetParam().what;
    ASSERT_EQ(parsed->collections.size(), GetParam().expected.collections.size())
        << GetParam().what;
    for (std::size_t i = 0; i < parsed->collections.size(); ++i) {
        const HidCollection& got = parsed->collections[i];
        const HidCollection& want = GetParam().expected.collections[i];
        // Page and usage are compared as one pair, through the text that UsageName gives for them.
        EXPECT_EQ(UsageName(got.usagePage, got.usage), UsageName(want.usagePage, want.usage))
            << GetParam().what << ", collection " << i;
        EXPECT_EQ(got.reportIds, want.reportIds) << GetParam().what << ", collection " << i;
    }
}

// Item data is little-endian: 06 a0 ff sets page 0xFFA0. The four-byte usage 0b 03 00 0c 00 is
// 0x000C0003, whose upper half, page 0x000C, wins over the page 1 set before it. In the push case
// a4 saves page 1, 05 0c changes it and b4 brings it back, so usage 2 falls on page 1. Id 3 is set
// twice in the numbered vendor collection but is expected once.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodDescriptor,
    testing::Values(
        // The hand microphones' vendor collection: 9 bytes in, 9 out, no ids.
        GoodCase{"vendor, unnumbered",
                 "06 a0 ff 09 01 a1 01 15 00 26 ff 00 75 08 95 09 09 01 81 02 95 09 09 01 91 02 c0",
                 {{{0xFFA0, 0x0001, {}}}, false}},
        GoodCase{"keyboard, consumer and vendor, numbered",
                 "05 01 09 06 a1 01 85 01 75 08 95 08 81 02 c0"
                 "05 0c 09 01 a1 01 85 02 75 10 95 01 81 00 c0"
                 "06 a0 ff 09 01 a1 01 85 03 81 02 85 04 91 02 85 03 b1 02 c0",
                 {{{0x0001, 0x0006, {1}}, {0x000C, 0x0001, {2}}, {0xFFA0, 0x0001, {3, 4}}}, true}},
        // The kernel applies the page in force at the main item, not at the usage.
        GoodCase{"page after usage", "09 01 06 a0 ff a1 01 c0", {{{0xFFA0, 0x0001, {}}}, false}},
        GoodCase{"usage with its own page",
                 "05 01 0b 03 00 0c 00 a1 01 c0",
                 {{{0x000C, 0x0003, {}}}, false}},
        GoodCase{"nested: only the top level, its ids from inside",
                 "05 01 09 02 a1 01 09 01 a1 00 85 07 81 02 c0 c0",
                 {{{0x0001, 0x0002, {7}}}, true}},
        GoodCase{
            "push and pop", "05 01 a4 05 0c b4 09 02 a1 01 c0", {{{0x0001, 0x0002, {}}}, false}},
        GoodCase{"a long item is stepped over",
                 "fe 02 10 aa bb 05 0c 09 03 a1 01 c0",
                 {{{0x000C, 0x0003, {}}}, false}},
        // A collection without a usage counts as usage 0 of the page.
        GoodCase{"no usage", "05 01 a1 01 c0", {{{0x0001, 0x0000, {}}}, false}},
        GoodCase{"empty", "", {{}, false}}));

// The error is the whole message, compared exactly, so rewording a parser message means changing
// it here too.
struct BadCase {
    const char* hex;
    const char* error;
};

class BadDescriptor : public testing::TestWithParam<BadCase> {};

TEST_P(BadDescriptor, IsRefusedWithItsReason) {
    std::string error;
    EXPECT_FALSE(ParseHidDescriptor(Hex(GetParam().hex), &error)) << GetParam().hex;
    EXPECT_EQ(error, GetParam().error) << GetParam().hex;
}

// In the first case 05 01 fills bytes 0 and 1, and the 06 at byte 2 wants two data bytes where one
// is left. 86 00 01 is a two-byte id, 0x0100 or 256. In the second case about a missing id, id 1
// is set after the push, so the pop takes it away again and the 91 02 output has none.
INSTANTIATE_TEST_SUITE_P(Cases, BadDescriptor,
                         testing::Values(BadCase{"05 01 06 a0", "an item at byte 2 is cut short"},
                                         BadCase{"fe 05 10 00", "an item at byte 0 is cut short"},
                                         BadCase{"05 01 c0",
                                                 "a collection is ended that was never begun"},
                                         BadCase{"05 01 a1 01", "a collection is never ended"},
                                         BadCase{"85 00", "report id 0 is not 1 to 255"},
                                         BadCase{"86 00 01", "report id 256 is not 1 to 255"},
                                         BadCase{"b4", "a pop without a push"},
                                         BadCase{"05 01 a1 01 81 02 85 01 81 02 c0",
                                                 "a report has no id where others have one"},
                                         BadCase{"05 01 a1 01 a4 85 01 81 02 b4 91 02 c0",
                                                 "a report has no id where others have one"},
                                         BadCase{"a4 a4 a4 a4 a4", "too many pushes"}));

// Without a usage, a collection on the page is enough.
TEST(HidDescriptor, HasACollectionByPageAndOptionallyUsage) {
    HidDescriptor descriptor{{{0x0001, 0x0004, {}}, {0xFFA0, 0x0001, {}}}, false};
    EXPECT_TRUE(descriptor.Has(0xFFA0, 0x0001));
    EXPECT_TRUE(descriptor.Has(0x0001, std::nullopt));
    // Page 1 is there with usage 4, and usage 1 only under 0xFFA0: both must match in the same
    // collection.
    EXPECT_FALSE(descriptor.Has(0x0001, 0x0001));
    EXPECT_FALSE(descriptor.Has(0x000C, std::nullopt));
}

}  // namespace
