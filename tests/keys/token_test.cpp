/*
 * Checks ReadToken against a table of sources, capacities and delimiters, then on a buffer that is
 * both source and destination. Each table row runs through WrittenPart, which hands back the
 * return value and the bytes that were changed, so a row fixes the length reported, the lowering
 * and the terminator together. The in-place tests cover what stays in the array around the token.
 */
#include "keys/token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// Must not occur in a row's source: WrittenPart takes the first one as the end of what was
// written.
constexpr char kUntouched = '#';

struct TokenCase {
    // Becomes the test's name suffix, so it must be unique and made of letters and digits.
    const char* name;
    std::string source;
    int capacity;
    char delimiter;
    // The token's length without its terminator, or -1 when it does not fit.
    int result;
    std::string written;  // what the destination holds afterwards, up to its first untouched byte
};

// Without this, a failing row would be printed by GoogleTest as raw bytes.
std::ostream& operator<<(std::ostream& out, const TokenCase& row) { return out << row.name; }

class ReadTokenRows : public testing::TestWithParam<TokenCase> {};

// Reads into a buffer prefilled with a marker, so that both a missing and a stray terminator show.
std::string WrittenPart(const TokenCase& row, int* result) {
    // Larger than the biggest capacity in the table, so a marker is left for memchr to find.
    char destination[64];
    std::memset(destination, kUntouched, sizeof destination);
    *result = ReadToken(row.source.c_str(), destination, row.capacity, row.delimiter);
    const char* end =
        static_cast<const char*>(std::memchr(destination, kUntouched, sizeof destination));
    return std::string(destination, end - destination);
}

TEST_P(ReadTokenRows, CopiesLowersAndStops) {
    const TokenCase& row = GetParam();
    int result = 0;
    const std::string written = WrittenPart(row, &result);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(written, row.written);
}

using namespace std::string_literals;

// The longest token is two below the capacity: with 8, six characters succeed and seven give -1,
// with the seven already written but no terminator. The s suffix keeps the trailing \0 in the
// expected string; a plain literal would be cut there. Literals are split after a hex escape
// because a following c or b would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadTokenRows,
    testing::Values(TokenCase{"LowersOnlyAToZ", "AZaz@[`{09", 16, '+', 10, "azaz@[`{09\0"s},
                    TokenCase{"StopsAtDelimiter", "Ctrl+Alt", 8, '+', 4, "ctrl\0"s},
                    TokenCase{"StopsAtEnd", "alt", 8, '+', 3, "alt\0"s},
                    TokenCase{"EmptyToken", "+alt", 8, '+', 0, "\0"s},
                    TokenCase{"StopsBelowBlank",
                              "ab\x1f"
                              "c",
                              8, '+', 2, "ab\0"s},
                    TokenCase{"StopsAtTab", "\tab", 8, '+', 0, "\0"s},
                    TokenCase{"KeepsBlank", "a b", 8, '+', 3, "a b\0"s},
                    TokenCase{"KeepsDel",
                              "a\x7f"
                              "b",
                              8, '+', 3,
                              "a\x7f"
                              "b\0"s},
                    TokenCase{"StopsAtHighByte",
                              "ab\x80"
                              "c",
                              8, '+', 2, "ab\0"s},
                    TokenCase{"StopsAtLastHighByte", "ab\xff", 8, '+', 2, "ab\0"s},
                    TokenCase{"OtherDelimiterIsCopied", "f1+a=b", 8, '=', 4, "f1+a\0"s},
                    TokenCase{"SixCharactersFit", "abcdef+", 8, '+', 6, "abcdef\0"s},
                    TokenCase{"SixCharactersAtEnd", "abcdef", 8, '+', 6, "abcdef\0"s},
                    TokenCase{"SevenCharactersDoNotFitAndGetNoNul", "abcdefg", 8, '+', -1,
                              "abcdefg"},
                    TokenCase{"FullBeforeDelimiterIsSeen", "abcdefg+", 8, '+', -1, "abcdefg"},
                    TokenCase{"CapacityTwoHoldsOnlyEmpty", "", 2, '+', 0, "\0"s},
                    TokenCase{"CapacityTwoRejectsOneByte", "a", 2, '+', -1, "a"},
                    TokenCase{"CapacityOneRefusedAtOnce", "", 1, '+', -1, ""},
                    TokenCase{"CapacityZeroRefusedAtOnce", "a", 0, '+', -1, ""},
                    TokenCase{"NegativeCapacityRefusedAtOnce", "a", -5, '+', -1, ""}),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(ReadTokenInPlace, LowersTheNameAndEndsItAtTheDelimiter) {
    char argument[] = "F1=A+Ctrl";
    // The terminator lands on the '=' at index 2, so the untouched rest begins at index 3.
    EXPECT_EQ(ReadToken(argument, argument, sizeof argument, '='), 2);
    EXPECT_STREQ(argument, "f1");
    EXPECT_STREQ(argument + 3, "A+Ctrl");  // the part after the delimiter stays as it was
}

TEST(ReadTokenInPlace, WithoutDelimiterLowersAllAndLeavesOneString) {
    char argument[] = "F3";
    // The capacity is 2 + 1 = 3, which has room for a one-character token, so F3 gives -1. Both
    // letters are lowered before that, and the array's own terminator still ends the string.
    EXPECT_EQ(ReadToken(argument, argument, static_cast<int>(std::strlen(argument)) + 1, '='), -1);
    EXPECT_STREQ(argument, "f3");
}

}  // namespace
