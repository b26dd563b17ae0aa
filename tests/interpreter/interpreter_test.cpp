// Client lines and what they make the program do: log lines, posted commands, stored hotkeys.
#include "link/interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_window.h"

using testing::ElementsAreArray;
using testing_support::TestWindow;

namespace {

// One row of the table: a line as the client sends it, and all that may come of it. An empty `log`
// is also a claim, that the line leaves no trace in the log.
struct LineCase {
    const char* name;
    std::string line;
    std::vector<std::string> log;       // the lines the log gains
    std::vector<std::string> commands;  // the driver commands that follow, once posted work ran
};

class ClientLines : public testing::TestWithParam<LineCase> {};

// The log is emptied and the driver's commands are counted after the start, so that what the start
// itself logged and sent is not taken for the line's doing. Pump runs the posted work, without
// which the commands would not have reached the driver yet.
TEST_P(ClientLines, DoWhatTheirWordSays) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    t.window->m_listMessages.ResetContent();
    size_t before = t.driver.commands.size();
    OnClientLine(t.window.get(), GetParam().line.c_str());
    t.Pump();
    EXPECT_THAT(t.Log(), ElementsAreArray(GetParam().log));
    auto commands = t.driver.CommandsSince(before);
    // A detection pass is 21 queries; only its first one is named in the table.
    if (commands.size() > 1 && commands[0].rfind("QUERY", 0) == 0) commands.resize(1);
    EXPECT_THAT(commands, ElementsAreArray(GetParam().commands));
}

// 62 characters in spite of the name: the line feed makes the 63rd byte. One more x makes 64
// bytes, which is refused as too long.
const std::string k63(62, 'x');

// The rows pair limits with their neighbours. A known word must stand at the very start and end
// there or at white space: "REC\r\n" lights the lamp, " rec" and "recording" are just logged
// whole, line feed included. The nul row gives its length, 12, because the constructor would
// otherwise stop at the nul. Length is judged before the word, so "rec" with 60 blanks and a line
// feed, 64 bytes, lights nothing. After sethk one separator is dropped; a second blank stays in
// the argument and spoils it.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientLines,
    testing::Values(
        LineCase{"Rec", "rec\n", {}, {"SET_LED 0x10000 7"}},
        LineCase{"RecInCapitalsWithCrLf", "REC\r\n", {}, {"SET_LED 0x10000 7"}},
        LineCase{"RecWithMoreWords", "rec and more\n", {}, {"SET_LED 0x10000 7"}},
        LineCase{"Cmdbl", "cmdbl\n", {}, {"SET_LED 0x10000 11"}},
        LineCase{"Insbl", "insbl\n", {}, {"SET_LED 0x10000 8"}},
        LineCase{"Off", "off\n", {}, {"SET_LED 0x10000 1"}},
        LineCase{"StatusWithCapital",
                 "Status please\n",
                 {"Found USB SpeechMike Pro 6284"},
                 {"QUERY 0x10000 0"}},
        LineCase{"Login", "LOGIN\n", {"Tonvexa connected."}, {"SET_LED 0x10000 1"}},
        LineCase{"BlankBeforeRec", " rec\n", {" rec\n"}, {}},
        LineCase{"WordThatBeginsWithRec", "recording\n", {"recording\n"}, {}},
        LineCase{"LoneLineFeed", "\n", {"\n"}, {}},
        LineCase{"WaitingLine",
                 "----- Waiting for client to connect.",
                 {"----- Waiting for client to connect."},
                 {}},
        LineCase{"FourteenCharacterWord", "abcdefghijklmn\n", {"abcdefghijklmn\n"}, {}},
        LineCase{"FifteenCharacterWord", "abcdefghijklmno\n", {"abcdefghijklmno\n"}, {}},
        LineCase{
            "LongWordThatBeginsWithStatus", "statusstatusstatus\n", {"statusstatusstatus\n"}, {}},
        LineCase{"NulEndsTheText", std::string("rec\0garbage\n", 12), {}, {"SET_LED 0x10000 7"}},
        LineCase{"SixtyThreeBytes", k63 + "\n", {k63 + "\n"}, {}},
        LineCase{"SixtyFourBytes", k63 + "x\n", {"ERROR - command too long"}, {}},
        LineCase{"SixtyFourBytesOfRec",
                 "rec" + std::string(60, ' ') + "\n",
                 {"ERROR - command too long"},
                 {}},
        LineCase{"SethkAlone", "sethk\n", {"", "ERROR - Rejected mapped key."}, {}},
        LineCase{"SethkTwoBlanks", "sethk  f1=a\n", {" f1=a", "ERROR - Rejected mapped key."}, {}},
        LineCase{"SethkTab", "sethk\tf1=a\n", {"f1=a", "Accepted hot key."}, {}},
        LineCase{"SethkBadSpec", "sethk f1=ab\n", {"f1=ab", "ERROR - Rejected hot key.",
                                              "Rejected because 'ab' is no key (one character, "
                                              "space or f1 to f12)."}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The call itself checks and logs the argument, while the slot changes only once the window's
// messages are pumped.
TEST(Sethk, TheArgumentKeepsItsCaseAndTheSlotIsStoredOnTheUiThread) {
    TestWindow t;
    ASSERT_TRUE(t.Start());
    t.window->m_listMessages.ResetContent();
    OnClientLine(t.window.get(), "SETHK F1=A+Ctrl\r\n");
    EXPECT_THAT(t.Log(), ElementsAreArray({"F1=A+Ctrl", "Accepted hot key."}));
    EXPECT_EQ(t.window->m_hotkeys[0], 0);  // posted, not yet stored
    t.Pump();
    // F1 is slot 0; the value is 0x41 for A plus 0x20000 for Ctrl.
    EXPECT_EQ(t.window->m_hotkeys[0], 0x20041);
}

// The text is cut in place and the new length returned. Blanks in front or in the middle stay: " a
// b " becomes " a b", length 4. The byte 0xA0, a blank in some character sets, is kept.
TEST(TrimTrailingSpace, RemovesOnlyTheWhiteSpaceBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"rec \t\r\n\v\f", "rec"}, {"   ", ""}, {"", ""}, {"a\xa0", "a\xa0"}, {" a b ", " a b"}};
    for (auto [in, out] : cases) {
        std::string text = in;
        EXPECT_EQ(TrimTrailingSpace(text.data()), static_cast<int>(out.size())) << in;
        // Compared through c_str() because the std::string keeps its old size; only the nul
        // written into it marks the new end.
        EXPECT_STREQ(text.c_str(), out.c_str());
    }
}

}  // namespace
