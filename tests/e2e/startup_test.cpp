// Start-up, the single instance, the start-up failures, the lamps by command, the self-test and
// the shutdown, through the real binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/net_address.h"
#include "tellgate_process.h"

using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// A line of 43 dashes; it frames the about text, which the first test matches line by line.
const std::string kRule(43, '-');

// The last n lines, or all of them when there are fewer: without the min, two lines and n = 3
// would put the start before the vector. A caller that indexes the result must therefore check its
// size first.
std::vector<std::string> LastLines(const std::vector<std::string>& lines, size_t n) {
    return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
}

// The second copy is started through Cli, which gives it the first one's runtime folder; that is
// how the two meet. It must end with status 0, print nothing to standard output and name the
// socket on standard error.
TEST(Headless, PrintsTheOpenLineAndTheAboutTextThenRunsAsOneCopy) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    auto log = tellgate.Log().Lines();
    // Entries 0 to 9 are read below, and begin() + 10 must not pass the end, so this has to be an
    // ASSERT that stops the test.
    ASSERT_GE(log.size(), 11u);
    EXPECT_EQ(log[0], "Device <dictctrl> opened");
    EXPECT_THAT(std::vector<std::string>(log.begin() + 1, log.begin() + 10),
                ElementsAre(kRule, testing::StartsWith("Tellgate version 1.2, built "), kRule,
                            "This program connects dictation devices such as",
                            "the Philips Speech Mike and footpedals",
                            "with Java programs such as Klarwave Tonvexa.",
                            "Please let this program run in the background.",
                            testing::StartsWith("For info on Tonvexa visit: "), kRule));

    auto second = tellgate.Cli({"--headless", "--port", "0"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "tellgate: Tellgate already runs for this user; its control socket is " +
                              tellgate.RuntimeDir() + "/tellgate.sock\n");
    // Every start-up line is in before the count is taken: the last one is the waiting line.
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    size_t before = tellgate.Log().Lines().size();
    EXPECT_EQ(tellgate.Terminate(), 0);
    auto after = tellgate.Log().Lines();
    // The second copy added nothing; the first one's own shutdown writes no line either.
    EXPECT_EQ(after.size(), before);
    EXPECT_THAT(tellgate.Errors().Lines(), IsEmpty());
}

TEST(Startup, ASecondStartSaysWhichOfItsOptionsTheRunningCopyLacks) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    // The same port as the running copy's is no news; a port of its own and a model are.
    auto second = tellgate.Cli(
        {"--headless", "--port", "17600", "--listen", "localhost", "--sim-connected", "none"});
    EXPECT_EQ(second.status, 0);
    // Started with --port 0, it is named by the port the system gave it, not by 0.
    const std::string port = std::to_string(tellgate.Port());
    const std::string listening =
        "127.0.0.1:" + port + (testing_support::HaveIpv6Loopback() ? " and [::1]:" + port : "");
    EXPECT_THAT(second.err, testing::HasSubstr("\ntellgate: not applied: --port 17600 (it listens "
                                               "on " +
                                               listening +
                                               "), --sim-connected; options take effect as "
                                               "Tellgate starts, and one copy runs per user: end "
                                               "the running one (File > Exit, or tellgate "
                                               "send-command ID_FILE_EXIT), then start again\n"));
    EXPECT_EQ(tellgate.Port(), e2e::ListeningPort(tellgate.Pid()));
    // The port it was given is the one it runs with.
    EXPECT_EQ(tellgate.Cli({"--headless", "--port", port}).err,
              "tellgate: Tellgate already runs for this user; its control socket is " +
                  tellgate.RuntimeDir() + "/tellgate.sock\n");
}

TEST(StartUpFailure, AnOpenErrorShowsTheBoxAndEndsWithoutActivating) {
    Tellgate tellgate({"--sim-open-error", "263"});
    EXPECT_EQ(tellgate.WaitForExit(), 1);
    ASSERT_TRUE(tellgate.Errors().WaitForEnd());
    EXPECT_THAT(tellgate.Errors().Lines(),
                ElementsAre("Opening MCI Device: ERROR:<263> Unable to open device 'DictCtrl'",
                            "  Closing Test Application!"));
    ASSERT_TRUE(tellgate.Log().WaitForEnd());
    EXPECT_THAT(tellgate.Log().Lines(), IsEmpty());
    for (const std::string& command : tellgate.Trace())
        EXPECT_THAT(command, testing::Not(HasSubstr("ACTIVATE id=1")));
}

// Here the open has succeeded and only the activation fails, so the device still has to be given
// back: the last driver command must be the close of id 1, with result 0.
TEST(StartUpFailure, AnActivationErrorShowsTheBoxAndTheShutdownStillCloses) {
    Tellgate tellgate({"--sim-activate-error", "5"});
    EXPECT_EQ(tellgate.WaitForExit(), 1);
    ASSERT_TRUE(tellgate.Errors().WaitForEnd());
    EXPECT_THAT(tellgate.Errors().Lines(),
                ElementsAre("Activate MCI Device: ERROR:<5> Unable to activate 'DictCtrl'"));
    EXPECT_THAT(tellgate.Trace().back(), testing::StartsWith("MCI_CLOSE id=1"));
    EXPECT_THAT(tellgate.Trace().back(), EndsWith("result=0"));
}

TEST(Lamps, EveryLampCommandByNameOrNumberSetsTheLamp) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    struct Case {
        const char* command;
        const char* lamp;
    };
    // Each row asks for another lamp state than the row before it, so a command without effect
    // can't pass on a state left over. LED_CMD is reached both by name (first row) and by number
    // (last row, after LED_OFF).
    const Case cases[] = {
        {"ID_LED_CMD", "10 LED_CMD"}, {"32782", "11 LED_CMD_BLINK"},
        {"ID_LED_INS", "6 LED_INS"},  {"32780", "8 LED_INS_BLINK"},
        {"ID_LED_REC", "7 LED_REC"},  {"ID_LED_RECBL", "9 LED_REC_BLINK"},
        {"ID_LED_OFF", "1 LED_OFF"},  {"32781", "10 LED_CMD"},
    };
    for (const Case& c : cases) {
        auto sent = tellgate.Cli({"send-command", c.command});
        ASSERT_EQ(sent.status, 0) << sent.err;
        // The command is posted; the lamp follows once the window has handled it.
        EXPECT_TRUE(e2e::Eventually([&] {
            return tellgate.Cli({"sim", "lamp"}).out == std::string(c.lamp) + "\n";
        })) << c.command;
    }
}

TEST(Lamps, TheSelfTestRunsTheSevenStatesInOrderAfterOneSecond) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    // The trace already holds the start-up's commands; this count marks where those of the
    // self-test begin.
    size_t traced = tellgate.Trace().size();
    // Taken before the command is sent, so that the measured time surely includes the one second's
    // wait.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_LED_SCAN"}).status, 0);
    auto start = tellgate.Log().WaitFor("Scanning LED functions start...");
    ASSERT_TRUE(start);
    // The search goes on from the index of the start line, so a stop line counts only after it.
    ASSERT_TRUE(tellgate.Log().WaitFor("Scanning LED functions stop...", *start,
                                       10s + e2e::kHangBound));  // the test takes ten seconds
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 10s);  // one second's wait, then nine seconds of pauses
    auto trace = tellgate.Trace();
    std::vector<std::string> lamps;
    for (size_t i = traced; i < trace.size(); ++i) lamps.push_back(trace[i]);
    // First the steady lamps 10, 7 and 6, then the blinking ones 11, 9 and 8, then 1 for off.
    // ElementsAre also fails on an eighth command.
    EXPECT_THAT(lamps, ElementsAre(HasSubstr("block={0,10}"), HasSubstr("block={0,7}"),
                                   HasSubstr("block={0,6}"), HasSubstr("block={0,11}"),
                                   HasSubstr("block={0,9}"), HasSubstr("block={0,8}"),
                                   HasSubstr("block={0,1}")));
}

TEST(Shutdown, SigtermSwitchesTheLampsOffDeactivatesAndClosesPromptly) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    EXPECT_EQ(tellgate.Terminate(), 0);
    auto last = LastLines(tellgate.Trace(), 3);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_THAT(last[0], testing::StartsWith("MCI_DICT_SET_LED id=1 flags=0x00010000 block={0,1}"));
    EXPECT_THAT(last[1], testing::StartsWith("MCI_DICT_DEACTIVATE id=1"));
    EXPECT_THAT(last[2], testing::StartsWith("MCI_CLOSE id=1"));
    EXPECT_THAT(tellgate.Errors().Lines(), IsEmpty());
}

// Status 2 tells a bad argument from a device failure, which ends with 1. The text after
// "xkbcommon: " is left open.
TEST(CommandLine, ALayoutThatDoesNotCompileIsAnErrorAtStart) {
    Tellgate tellgate({"--layout", "xx"});
    EXPECT_EQ(tellgate.WaitForExit(), 2);
    ASSERT_TRUE(tellgate.Errors().WaitForEnd());
    EXPECT_THAT(tellgate.Errors().Lines(),
                testing::ElementsAre(testing::StartsWith(
                    "tellgate: --layout xx: cannot compile keyboard layout 'xx' (xkbcommon: ")));
}

TEST(CommandLine, BadArgumentsAndNoRunningCopyGiveClearErrors) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The cases run beside a live copy, so an argument must be refused before the check for a
    // running copy, which would end with status 0. Several sit just outside a rule: 65536 is one
    // above the range, " 17500" has a leading space, "0x4000" is not decimal, and in "5,99" only
    // the 99 is named.
    const Case cases[] = {
        {{"send-command", "ID_NOTHING"}, "no command 'ID_NOTHING'"},
        {{"send-command", "70000"}, "no command '70000'"},
        {{"sim", "press", "jump"}, "no button 'jump'"},
        {{"sim", "event", "1", "65536"}, "must be numbers from 0 to 65535"},
        {{"sim", "plug", "21"}, "no model row '21'"},
        {{"--sim-connected", "5,99"}, "no model row '99'"},
        {{"--layout", "fr:"}, "expected LAYOUT or LAYOUT:VARIANT"},
        {{"--port", " 17500"}, "not a port from 0 to 65535"},
        {{"--port", "0x4000"}, "not a port from 0 to 65535"},
        {{"--driver", "usb"}, "usb not in {linux,sim}"},
        {{"--driver", "linux", "--sim-connected", "5"}, "--sim-connected applies to --driver sim"},
    };
    for (const Case& c : cases) {
        auto result = tellgate.Cli(c.args);
        EXPECT_NE(result.status, 0) << c.args.back();
        EXPECT_THAT(result.err, HasSubstr(c.error)) << c.args.back();
    }
    EXPECT_EQ(tellgate.Cli({"sim", "lamp"}).out, "0 none\n");  // untouched: never set yet
    EXPECT_EQ(tellgate.Terminate(), 0);
    // The runtime folder is still there, since only the destructor removes it, but nobody serves
    // its socket any more.
    auto none = tellgate.Cli({"sim", "lamp"});
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.err, HasSubstr("no running Tellgate"));
}

}  // namespace
