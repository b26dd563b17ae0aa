// The window base's queue, the log's escaping and the number parser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/core/config_file.h"
#include "platform/core/escape.h"
#include "platform/core/parse_number.h"
#include "platform/dialog.h"
#include "support/fake_platform.h"

using testing::ElementsAre;

namespace {

// Records every message it is given, in the order of delivery. The list has no lock: in these
// tests it is filled only while the test's own thread runs DispatchPending, and other threads
// merely queue work.
class RecordingDialog final : public platform::Dialog {
  public:
    using Dialog::Dialog;
    std::vector<std::pair<UINT, WPARAM>> seen;

  protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM, LRESULT*) override {
        seen.push_back({message, wParam});
        return true;
    }
};

// The message number tells which thread posted and wParam is that thread's own counter, so the two
// streams may interleave freely while each must still count up from 0.
TEST(Queue, PostsFromSeveralThreadsKeepEachThreadsOrder) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    std::thread a([&] {
        for (WPARAM i = 0; i < 500; ++i) dialog.PostMessage(1, i, 0);
    });
    std::thread b([&] {
        for (WPARAM i = 0; i < 500; ++i) dialog.PostMessage(2, i, 0);
    });
    // Both joins come before the first dispatch, so all 1000 posts have been made by then.
    a.join();
    b.join();
    while (dialog.seen.size() < 1000) dialog.DispatchPending();
    // The value due next for each message number; index 0 stays unused because the threads post 1
    // and 2.
    WPARAM next[3] = {0, 0, 0};
    // With (1,0), (2,0), (1,1) each check passes; had (1,1) come first, it would meet next[1] == 0
    // and fail, as would a lost or repeated post.
    for (auto [message, value] : dialog.seen) EXPECT_EQ(value, next[message]++);
}

TEST(Queue, ASynchronousCallRunsOnTheUiThreadAndAfterDestructionIsDropped) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    std::thread::id ranOn;
    bool ok = false;
    // Sent from a second thread because this one has to dispatch the call. `ok` and `ranOn` are
    // read only after the join, so they need no atomics.
    std::thread caller([&] { ok = dialog.Send([&] { ranOn = std::this_thread::get_id(); }); });
    // Without this wait the dispatch could find the queue still empty, and the join below would
    // then wait for a call that nobody runs.
    ASSERT_TRUE(shell.WaitForWake());
    dialog.DispatchPending();
    caller.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    dialog.DestroyWindow();
    bool ran = false;
    // `ok` is still true from the first call, so reading false afterwards shows that this Send
    // reported the refusal.
    std::thread late([&] { ok = dialog.Send([&] { ran = true; }); });
    late.join();  // returns at once: nobody dispatches any more
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(dialog.PostMessage(1, 0, 0));
}

TEST(Queue, SentCallsGoBeforePostedMessages) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    // The call writes its mark straight into `seen`, beside what OnWndMsg records, so one list
    // shows the order of both kinds.
    std::thread caller([&] { dialog.Send([&] { dialog.seen.push_back({99, 0}); }); });
    ASSERT_TRUE(shell.WaitForWake());  // the call is queued
    dialog.PostMessage(1, 0, 0);
    dialog.DispatchPending();
    caller.join();
    ASSERT_EQ(dialog.seen.size(), 2u);
    EXPECT_EQ(dialog.seen.front().first, 99u);
}

// Takes message 7 at once on a thread other than the UI thread, leaving 100 + its wParam for the
// UI thread; message 5's handler posts a 7 from another thread while it is being handled.
class AtOnceDialog final : public platform::Dialog {
  public:
    using Dialog::Dialog;
    std::vector<std::pair<UINT, WPARAM>> seen;
    std::vector<std::pair<WPARAM, std::thread::id>> takenAtOnce;

    void PostFromAnotherThread(WPARAM wParam) {
        std::thread([&] { PostMessage(7, wParam, 0); }).join();
    }

  protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM, LRESULT*) override {
        seen.push_back({message, wParam});
        if (message == 5) PostFromAnotherThread(2);
        return true;
    }
    bool HandleAtOnce(UINT message, WPARAM wParam, LPARAM, WPARAM* rest) override {
        if (message != 7) return false;
        takenAtOnce.push_back({wParam, std::this_thread::get_id()});
        *rest = 100 + wParam;
        return true;
    }
};

TEST(Queue, APostFromAnotherThreadIsTakenAtOnceWhenItWouldBeHandledNext) {
    testing_support::ManualShell shell;
    AtOnceDialog dialog(shell);
    dialog.DispatchPending();  // idle: nothing queued, nothing being handled
    dialog.PostFromAnotherThread(1);
    dialog.PostFromAnotherThread(2);  // a rest left queued holds nothing back
    ASSERT_EQ(dialog.takenAtOnce.size(), 2u);
    EXPECT_NE(dialog.takenAtOnce[0].second, std::this_thread::get_id());
    dialog.DispatchPending();
    using Seen = std::pair<UINT, WPARAM>;
    EXPECT_THAT(dialog.seen, ElementsAre(Seen{7, 101}, Seen{7, 102}));
}

// Whatever is ahead of a post in the UI thread's order keeps it in the queue, whole, behind it.
TEST(Queue, APostWaitsItsTurnBehindWhatTheUiThreadHandlesFirst) {
    using Seen = std::pair<UINT, WPARAM>;
    {
        SCOPED_TRACE("the window has not started");
        testing_support::ManualShell shell;
        AtOnceDialog dialog(shell);
        dialog.PostFromAnotherThread(1);
        dialog.DispatchPending();
        EXPECT_THAT(dialog.seen, ElementsAre(Seen{7, 1}));
    }
    {
        SCOPED_TRACE("a message queued before it, and one being handled");
        testing_support::ManualShell shell;
        AtOnceDialog dialog(shell);
        dialog.DispatchPending();
        dialog.PostMessage(5, 0, 0);  // its handler posts 7(2) from another thread
        dialog.PostFromAnotherThread(1);
        dialog.DispatchPending();
        EXPECT_THAT(dialog.seen, ElementsAre(Seen{5, 0}, Seen{7, 1}, Seen{7, 2}));
    }
    {
        SCOPED_TRACE("a synchronous call queued before it");
        testing_support::ManualShell shell;
        AtOnceDialog dialog(shell);
        dialog.DispatchPending();
        std::thread caller([&] { dialog.Send([&] { dialog.seen.push_back({99, 0}); }); });
        ASSERT_TRUE(shell.WaitForWake());
        dialog.PostFromAnotherThread(1);
        dialog.DispatchPending();
        caller.join();
        EXPECT_THAT(dialog.seen, ElementsAre(Seen{99, 0}, Seen{7, 1}));
    }
    {
        SCOPED_TRACE("posted on the UI thread");
        testing_support::ManualShell shell;
        AtOnceDialog dialog(shell);
        dialog.DispatchPending();
        dialog.PostMessage(7, 1, 0);
        dialog.DispatchPending();
        EXPECT_THAT(dialog.seen, ElementsAre(Seen{7, 1}));
    }
}

TEST(Escape, KeepsOneLogLineOnOneOutputLineAndPassesOnlyWellFormedNonControlUtf8) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"rec\r\n", "rec\\r\\n"},
        {std::string("a\0b\x1b\\", 5), "a\\x00b\\x1B\\\\"},
        {"\x7f", "\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4"},
        {"\xc2\xa0\xdf\xbf", "\xc2\xa0\xdf\xbf"},             // U+00A0, the first past C1; U+07FF
        {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",  // U+0800, U+D7FF, U+E000, U+FFFF
         "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},  // U+10000, U+10FFFF
        // CSI in every form a terminal may obey: the byte, its UTF-8 form, overlong forms.
        {"\x9b"
         "31m",
         "\\x9B31m"},
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},
        {"\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F"},
        {"\xc1\x9b", "\\xC1\\x9B"},
        {"\xe0\x82\x9b", "\\xE0\\x82\\x9B"},
        {"\xf0\x80\x82\x9b", "\\xF0\\x80\\x82\\x9B"},
        {"\xf8\x80\x80\x82\x9b", "\\xF8\\x80\\x80\\x82\\x9B"},
        {"\xc0\xaf\xe0\x9f\xbf\xf0\x8f\xbf\xbf", "\\xC0\\xAF\\xE0\\x9F\\xBF\\xF0\\x8F\\xBF\\xBF"},
        {"\xed\xa0\x80\xed\xbf\xbf", "\\xED\\xA0\\x80\\xED\\xBF\\xBF"},  // surrogates
        {"\xf4\x90\x80\x80\xf5\x80\x80\x80",
         "\\xF4\\x90\\x80\\x80\\xF5\\x80\\x80\\x80"},  // > U+10FFFF
        // Cut sequences and lone bytes, 8-bit text of another code page among them.
        {"\xe2\x82", "\\xE2\\x82"},
        {"\xe2\x82x\xf0\x9f\x8e", "\\xE2\\x82x\\xF0\\x9F\\x8E"},
        {"\xe2\xe2\x82\xac", "\\xE2\xe2\x82\xac"},  // a cut one, then a whole one
        {"\x80\xbf\xfe\xff", "\\x80\\xBF\\xFE\\xFF"},
        {"caf\xe9", "caf\\xE9"},
        // Characters that hide or turn around what follows them; their neighbours stay.
        {"a\xe2\x80\xae" "b", "a\\u202Eb"},  // U+202E
        {"\xe2\x80\x8a\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\x90", "\xe2\x80\x8a\\u200B\\u200F\xe2\x80\x90"},
        {"\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xaf", "\\u2029\\u202A\xe2\x80\xaf"},  // U+202F stays
        {"\xe2\x80\xa8\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
         "\\u2028\xe2\x81\xa5\\u2066\\u2069\xe2\x81\xaa"},
        {"\xef\xbb\xbfx\xef\xbb\xbe", "\\uFEFFx\xef\xbb\xbe"},
        // The Arabic letter mark reorders as the others do; the word joiner hides a break.
        {"\xd8\x9b\xd8\x9c\xd8\x9d", "\xd8\x9b\\u061C\xd8\x9d"},
        {"\xe2\x81\x9f\xe2\x81\xa0\xe2\x81\xa4", "\xe2\x81\x9f\\u2060\\u2064"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::EscapeControlBytes(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Escape, AShortPieceNeverCutsACharacter) {
    EXPECT_EQ(platform::ShortPiece("port", 4), "port");
    EXPECT_EQ(platform::ShortPiece("ports", 4), "port...");
    EXPECT_EQ(platform::ShortPiece("ab\xc3\xa9", 3), "ab...");  // not half of the é
    EXPECT_EQ(platform::ShortPiece(std::string(50'000'000, 'x')).size(), 163u);
}

// The depth bound counts what the parser recurses on, and nothing that only looks like it.
TEST(ConfigDepth, CountsTablesArraysAndKeyPartsButNotStringsCommentsOrNumbers) {
    auto many = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const struct {
        std::string name, text;
        std::size_t line, column;  // 0, 0: within the bound
    } cases[] = {
        {"brackets in strings", "a = \"" + many("[{", 100) + "\"\nb = '" + many("[", 99) + "'\n", 0, 0},
        {"in multi-line strings", "a = \"\"\"\n" + many("[\\\"\"", 50) + "\"\"\"\"\n" +
                                      "b = '''" + many("{", 50) + "''''\n", 0, 0},
        {"in comments", "# " + many("[", 100) + "\na = 1 # " + many("a.", 100) + "\n", 0, 0},
        {"floats and dates", "a = [" + many("1.5, ", 100) + "1979-05-27T07:32:00.999]\n", 0, 0},
        {"a quoted key's dots", "\"" + many("a.", 100) + "\" = 1\n", 0, 0},
        {"many tables side by side", "a = [" + many("{b = [1], c.d = 2}, ", 100) + "]\n", 0, 0},
        {"at the bound", many("a.", 31) + "a = 1\n", 0, 0},
        {"past it", many("a.", 32) + "a = 1\n", 1, 65},
        {"arrays", "a = " + many("[", 40), 1, 36},
        {"a header, then a key", "[" + many("a.", 29) + "a]\n" + "b.c.d = 1\n", 2, 5},
        {"a header is not kept past the next", "[" + many("a.", 29) + "a]\n[b]\nc.d.e = 1\n", 0, 0},
        {"array of tables", "[[" + many("a.", 40) + "a]]\n", 1, 67},
        {"after a string with a bracket", "a = [\"]\", " + many("[", 40) + "\n", 1, 41},
    };
    for (const auto& c : cases) {
        platform::DepthProblem found = platform::FindDepthProblem(c.text);
        EXPECT_EQ(found.line, c.line) << c.name;
        EXPECT_EQ(found.column, c.column) << c.name;
    }
}

TEST(ParseNumber, AcceptsDecimalAndHexWithinTheLimitOnly) {
    // The second argument is the largest value accepted, itself included: 65535 passes under
    // 0xFFFF and 65536 does not.
    EXPECT_EQ(platform::ParseNumber("263", 0xFFFF), 263u);
    EXPECT_EQ(platform::ParseNumber("0x1026E", 0xFFFFFFFF), 0x1026Eu);
    EXPECT_EQ(platform::ParseNumber("0XfF", 0xFFFF), 255u);
    EXPECT_EQ(platform::ParseNumber("010", 100), 10u);  // not octal
    EXPECT_EQ(platform::ParseNumber("65535", 0xFFFF), 65535u);
    EXPECT_EQ(platform::ParseNumber("4294967295", 0xFFFFFFFF), 4294967295u);
    // Signs, blanks, trailing characters and a prefix without digits are refused, and so are
    // values past the limit: 0x10000 is 65536, one too many.
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "12x", "0x", "0x-1", "0x 1", "65536",
                            "99999999999999999999", "0x10000", "1e3", "0b1"})
        EXPECT_FALSE(platform::ParseNumber(bad, 0xFFFF)) << bad;
    // This is 2^32, which would pass as 0 if it were cut to 32 bits before the comparison.
    EXPECT_FALSE(platform::ParseNumber("4294967296", 0xFFFFFFFF));
    // 16 is well within the limit, so only the decimal mode can refuse this.
    EXPECT_FALSE(platform::ParseNumber("0x10", 0xFFFF, platform::Digits::kDecimal));
    EXPECT_EQ(platform::ParseNumber("17443", 0xFFFF, platform::Digits::kDecimal), 17443u);
}

TEST(ParseNumber, SaysWhetherARefusedTextIsNoNumberOrTooLarge) {
    struct Case {
        const char* text;
        const char* problem;
    };
    // An empty problem means the text is accepted. Syntax outranks range: the twenty nines
    // followed by "x" are "not a number", so an overflow must not end the scan before the last
    // character.
    const Case cases[] = {
        {"65535", ""},
        {"65536", "out of range"},
        {"0x10000", "out of range"},
        {"99999999999999999999", "out of range"},  // past 64 bits as well
        {"0xFFFFFFFFFFFFFFFFFF", "out of range"},
        {"", "not a number"},
        {"-1", "not a number"},
        {"12x", "not a number"},
        {"0x", "not a number"},
        {"99999999999999999999x", "not a number"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::NumberProblem(c.text, 0xFFFF), c.problem) << c.text;
    // In decimal mode the prefix itself is the error, whatever the value.
    EXPECT_EQ(platform::NumberProblem("0x10", 0xFFFF, platform::Digits::kDecimal), "not a number");
}

}  // namespace
