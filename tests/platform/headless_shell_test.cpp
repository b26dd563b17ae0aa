// The headless shell's poll loop: descriptors, wake-ups from other threads, timers, and a standard
// output that nobody reads.
#include "platform/headless/headless_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/line_writer.h"
#include "support/scripted_dialog.h"
#include "support/wake_probe.h"

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int Read() const { return fds[0]; }
    void Put(const char* bytes) const { ASSERT_GT(write(fds[1], bytes, strlen(bytes)), 0); }
    void CloseWriter() {
        close(fds[1]);
        fds[1] = -1;
    }
};

constexpr UINT kQuit = WM_USER + 1;
constexpr UINT_PTR kQuitTimer = 7;

class HeadlessLoop : public testing::Test {
  protected:
    HeadlessLoop() {
        dialog.onMessage = [this](UINT message, WPARAM) {
            if (message == kQuit || message == WM_TIMER) shell.QuitLoop();
        };
    }
    platform::HeadlessShell shell;
    ScriptedDialog dialog{shell};
};

TEST_F(HeadlessLoop, AReadyDescriptorRunsOnTheUiThreadUntilACallbackUnwatchesIt) {
    Pipe a, b;
    int runs = 0;
    std::thread::id ranOn;
    // Both are ready in the same round; whichever runs first unwatches both, so the other must
    // not run, and neither runs again although each still holds a byte.
    auto onReady = [&](const Pipe& mine) {
        ++runs;
        ranOn = std::this_thread::get_id();
        char byte;
        ASSERT_EQ(read(mine.Read(), &byte, 1), 1);
        shell.UnwatchDescriptor(a.Read());
        shell.UnwatchDescriptor(b.Read());
        shell.SetTimer(kQuitTimer, 20);
    };
    ASSERT_TRUE(shell.WatchDescriptor(a.Read(), [&] { onReady(a); }));
    ASSERT_TRUE(shell.WatchDescriptor(b.Read(), [&] { onReady(b); }));
    b.Put("xy");
    a.Put("xy");
    shell.RunLoop(dialog);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(HeadlessLoop, AHungUpDescriptorRunsItsCallback) {
    Pipe pipe;
    ssize_t lastRead = -1;
    ASSERT_TRUE(shell.WatchDescriptor(pipe.Read(), [&] {
        char byte;
        lastRead = read(pipe.Read(), &byte, 1);
        shell.UnwatchDescriptor(pipe.Read());
        shell.QuitLoop();
    }));
    std::thread closer([&] { pipe.CloseWriter(); });
    shell.RunLoop(dialog);
    closer.join();
    EXPECT_EQ(lastRead, 0);
}

TEST_F(HeadlessLoop, APostFromAnotherThreadWakesALoopThatWaitsOnNothing) {
    std::thread poster([&] { dialog.PostMessage(kQuit, 0, 0); });
    shell.RunLoop(dialog);  // no timer, no descriptor: only the wake-up can end this
    poster.join();
}

constexpr UINT kSeen = WM_USER + 2;

// A device's buttons are posted from the loop's own thread: they wake nothing, yet each is handled
// in order before the loop waits again: more than one dispatch handles at a time, and one posted
// while the queue is handled.
TEST_F(HeadlessLoop, PostsFromTheLoopsOwnThreadWakeNothingAndAreHandledInOrder) {
    constexpr WPARAM kPosts = 300;  // a dispatch handles 256, then lets the loop look around
    std::vector<WPARAM> seen;
    HangGuard guard([&] { dialog.PostMessage(kQuit, 0, 0); });
    dialog.onMessage = [&](UINT message, WPARAM wParam) {
        if (message == kQuit) shell.QuitLoop();
        if (message != kSeen) return;
        seen.push_back(wParam);
        if (wParam == 1) dialog.PostMessage(kSeen, kPosts + 1, 0);
        if (wParam == kPosts + 1) {
            guard.Done();
            shell.QuitLoop();
        }
    };
    Pipe device;
    int wakesBefore = -1, wakesAfter = -1;
    ASSERT_TRUE(shell.WatchDescriptor(device.Read(), [&] {
        char byte;
        ASSERT_EQ(read(device.Read(), &byte, 1), 1);
        shell.UnwatchDescriptor(device.Read());
        wakesBefore = ReadableEventFds();
        for (WPARAM i = 1; i <= kPosts; ++i) dialog.PostMessage(kSeen, i, 0);
        wakesAfter = ReadableEventFds();
    }));
    device.Put("x");
    shell.RunLoop(dialog);  // nothing else to wait for: a post left unhandled waits for the guard
    EXPECT_FALSE(guard.Fired());
    std::vector<WPARAM> inOrder(kPosts + 1);
    for (WPARAM i = 0; i <= kPosts; ++i) inOrder[i] = i + 1;
    EXPECT_EQ(seen, inOrder);
    EXPECT_EQ(wakesAfter, wakesBefore);
}

// The loop's thread is the one that runs it, not the one that made the shell.
TEST_F(HeadlessLoop, APostFromTheThreadThatMadeTheShellWakesALoopRunningOnAnother) {
    std::thread loop([&] { shell.RunLoop(dialog); });
    HangGuard guard([&] { shell.QuitLoop(); });
    dialog.PostMessage(kQuit, 0, 0);
    loop.join();
    EXPECT_FALSE(guard.Fired());
}

// The whole lines the pipe holds now; a line cut short waits in `partial` for its end.
std::vector<std::string> DrainLines(int fd, std::string& partial) {
    char chunk[65536];
    for (pollfd ready{fd, POLLIN, 0}; poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) break;
        partial.append(chunk, static_cast<size_t>(got));
    }
    std::vector<std::string> lines;
    for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
        lines.push_back(partial.substr(0, end));
    return lines;
}

// A stream that Tellgate prints to and its reading end, of each kind that can fill up or lose its
// reader: a pipe, a pseudo-terminal (raw, so that the bytes pass as written) and a socket.
struct Stream {
    int writeEnd = -1, readEnd = -1;
    ~Stream() { CloseReader(), CloseWriter(); }
    void CloseReader() { CloseEnd(readEnd); }
    void CloseWriter() { CloseEnd(writeEnd); }
    static void CloseEnd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

struct StreamKind {
    const char* name;
    bool (*make)(Stream&);
};

const StreamKind kStreamKinds[] = {
    {"pipe",
     [](Stream& s) {
         int fds[2];
         if (pipe2(fds, O_CLOEXEC) != 0) return false;
         s.readEnd = fds[0], s.writeEnd = fds[1];
         return true;
     }},
    {"pty",
     [](Stream& s) {
         if (openpty(&s.readEnd, &s.writeEnd, nullptr, nullptr, nullptr) != 0) return false;
         termios raw{};
         tcgetattr(s.writeEnd, &raw);
         cfmakeraw(&raw);
         return tcsetattr(s.writeEnd, TCSANOW, &raw) == 0;
     }},
    {"socket",
     [](Stream& s) {
         int fds[2];
         if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
         s.readEnd = fds[0], s.writeEnd = fds[1];
         return true;
     }},
};

// Checks that the lines printed are the numbered lines in order, each missing one counted by a
// note where it would have been (a terminal makes room in bursts, so there may be several), and
// then "after"; says so, or what broke it.
std::string Accounting(const std::vector<std::string>& seen, int lines,
                       const std::string& padding) {
    const std::string note = "----- ";
    const std::string why = " lines dropped: standard output was full";
    int next = 0, dropped = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        const std::string& line = seen[i];
        if (line.rfind(note, 0) == 0 && line.size() > note.size() + why.size() &&
            line.compare(line.size() - why.size(), why.size(), why) == 0) {
            int count = std::stoi(line.substr(note.size()));
            next += count, dropped += count;
        } else if (line == std::to_string(next) + padding) {
            ++next;
        } else if (line == "after" && i + 1 == seen.size() && next == lines && dropped > 0) {
            return "every line printed or counted, then \"after\"";
        } else {
            return "line " + std::to_string(i) + " is \"" + line.substr(0, 40) + "\" where line " +
                   std::to_string(next) + " was due (" + std::to_string(dropped) + " dropped)";
        }
    }
    return "the lines end at line " + std::to_string(next) + " (" + std::to_string(dropped) +
           " dropped)";
}

class LineWriterOn : public testing::TestWithParam<StreamKind> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(GetParam().make(stream));
        out = fdopen(dup(stream.writeEnd), "w");
        ASSERT_NE(out, nullptr);
    }
    void TearDown() override {
        if (out != nullptr) std::fclose(out);
    }
    bool Blocking() const { return (fcntl(stream.writeEnd, F_GETFL) & O_NONBLOCK) == 0; }

    Stream stream;
    std::FILE* out = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kinds, LineWriterOn, testing::ValuesIn(kStreamKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Before the writer kept to non-blocking writes, a terminal that nobody read held it in write()
// for good: a write that waits ends the test at the alarm instead of hanging it.
TEST_P(LineWriterOn, AFullStreamCostsCountedLinesAndNeverWaits) {
    {
        platform::LineWriter writer(out, "standard output");
        EXPECT_TRUE(Blocking()) << "the flags of the description it was given are not its own";
        const std::string padding(90, '.');
        constexpr int kLines = 20000;  // some 2 MB: far more than any of them and the buffer hold
        alarm(60);
        for (int i = 0; i < kLines; ++i) {
            writer.Write(std::to_string(i) + padding);
            if (i % 100 == 0) writer.Flush();  // as the loop does before each wait
        }
        writer.Flush();
        alarm(0);
        EXPECT_GE(writer.WaitingFd(), 0);  // lines wait for room
        std::string partial;
        std::vector<std::string> seen = DrainLines(stream.readEnd, partial);
        writer.Write("after");  // the reader catches up: what waited, the count, the line
        for (int round = 0; round < 1000 && writer.WaitingFd() >= 0; ++round) {
            writer.Flush();
            std::vector<std::string> rest = DrainLines(stream.readEnd, partial);
            seen.insert(seen.end(), rest.begin(), rest.end());
        }
        EXPECT_EQ(writer.WaitingFd(), -1);
        // All written: a terminal may still be passing the last bytes on to its reader.
        for (pollfd ready{stream.readEnd, POLLIN, 0};
             (seen.empty() || seen.back() != "after") && poll(&ready, 1, 30'000) == 1;) {
            std::vector<std::string> rest = DrainLines(stream.readEnd, partial);
            seen.insert(seen.end(), rest.begin(), rest.end());
        }
        EXPECT_EQ(partial, "");

        EXPECT_EQ(Accounting(seen, kLines, padding),
                  "every line printed or counted, then \"after\"");
    }
    EXPECT_TRUE(Blocking());
}

TEST_P(LineWriterOn, AReaderThatHasGoneEndsThePrinting) {
    stream.CloseReader();
    platform::LineWriter writer(out, "standard output");
    writer.Write("nobody reads this");
    writer.Flush();  // no SIGPIPE: this test does not ignore it
    EXPECT_TRUE(writer.Closed());
    writer.Write("nor this");
    EXPECT_EQ(writer.WaitingFd(), -1);
}

// A pipe whose reader has gone before the writer was made, which then cannot even be opened anew.
TEST(LineWriter, APipeWithoutAReaderFromTheStartPrintsNothing) {
    Pipe pipe;
    close(pipe.fds[0]);
    pipe.fds[0] = -1;
    std::FILE* out = fdopen(dup(pipe.fds[1]), "w");
    ASSERT_NE(out, nullptr);
    {
        platform::LineWriter writer(out, "standard output");
        writer.Write("nobody reads this");
        writer.Flush();
        EXPECT_TRUE(writer.Closed());
        EXPECT_EQ(writer.Unwritable(), "");
    }
    std::fclose(out);
}

// A file and /dev/null never keep a writer waiting: every line goes, where the shell's
// redirection put the file's offset (appending here), and nothing waits.
TEST(LineWriter, AFileGetsEveryLineAtItsOwnOffset) {
    char path[] = "/tmp/tellgate-line-writer-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "before\n", 7), 7);
    close(fd);
    for (const char* target : {static_cast<const char*>(path), "/dev/null"}) {
        std::FILE* out = std::fopen(target, "a");
        ASSERT_NE(out, nullptr);
        {
            platform::LineWriter writer(out, "standard output");
            for (int i = 0; i < 2000; ++i) writer.Write(std::to_string(i) + std::string(90, '.'));
            writer.Flush();
            EXPECT_EQ(writer.WaitingFd(), -1) << target;
            EXPECT_FALSE(writer.Closed()) << target;
        }
        std::fclose(out);
    }
    std::FILE* in = std::fopen(path, "r");
    ASSERT_NE(in, nullptr);
    std::vector<std::string> lines;
    for (char line[256]; std::fgets(line, sizeof line, in) != nullptr;) lines.emplace_back(line);
    std::fclose(in);
    unlink(path);
    ASSERT_EQ(lines.size(), 2001u);
    EXPECT_EQ(lines.front(), "before\n");
    EXPECT_EQ(lines.back(), "1999" + std::string(90, '.') + "\n");
}

// A descriptor that was closed: nothing to print to, and nothing else written to in its place.
TEST(LineWriter, AClosedDescriptorPrintsNothing) {
    Pipe pipe;
    std::FILE* out = fdopen(dup(pipe.fds[1]), "w");
    ASSERT_NE(out, nullptr);
    close(fileno(out));
    {
        platform::LineWriter writer(out, "standard output");
        EXPECT_TRUE(writer.Closed());
        writer.Write("nobody reads this");
        writer.Flush();
    }
    std::fclose(out);
}

TEST(HeadlessOutput, LinesThatWaitedForAFullPipeGoOutOnceItIsReadWithoutAnyOtherEvent) {
    Pipe pipe;
    std::FILE* out = fdopen(dup(pipe.fds[1]), "w");
    ASSERT_NE(out, nullptr);
    {
        platform::HeadlessShell shell(out, stderr);
        ScriptedDialog dialog(shell);
        // Far more than the pipe holds: the last lines wait in the shell for room.
        platform::ListView* view = shell.ListControl(0);
        constexpr int kLines = 1000;
        for (int i = 0; i < kLines; ++i)
            view->OnInserted(i, std::to_string(i) + std::string(99, '.'));
        const std::string last = std::to_string(kLines - 1) + std::string(99, '.');
        // The reader comes only once the loop waits; nothing else happens but its reading.
        std::thread reader([&] {
            std::string partial;
            for (int round = 0; round < 5000; ++round) {
                std::vector<std::string> lines = DrainLines(pipe.Read(), partial);
                if (!lines.empty() && lines.back() == last) {
                    dialog.PostMessage(kQuit, 0, 0);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            dialog.PostMessage(kQuit, 1, 0);  // the last line never came
        });
        WPARAM outcome = 0;
        dialog.onMessage = [&](UINT message, WPARAM wParam) {
            if (message == kQuit) {
                outcome = wParam;
                shell.QuitLoop();
            }
        };
        shell.RunLoop(dialog);
        reader.join();
        EXPECT_EQ(outcome, 0u);
    }
    std::fclose(out);
}

// A box on standard error: each of its lines on one of its own, the caption before the first and
// the others indented below it, still escaped (a box may quote outside text), blank lines left out.
TEST(HeadlessOutput, ABoxPrintsEachOfItsLinesEscaped) {
    struct Case {
        const char* text;
        const char* printed;
    };
    const Case cases[] = {
        {"Call to bind() returned error 98!", "box: Call to bind() returned error 98!\n"},
        {"ERROR:<263> Unable to open\nClosing!", "box: ERROR:<263> Unable to open\n  Closing!\n"},
        {"first\n\nheld by \x1B]0;evil\a\tnc\n", "box: first\n  held by \\x1B]0;evil\\x07\\tnc\n"},
        {"a\r\nb", "box: a\\r\n  b\n"},
    };
    for (const Case& c : cases) {
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        {
            platform::HeadlessShell shell(stdout, err);
            shell.ShowMessageBox("box", c.text);
        }
        std::rewind(err);
        std::string printed;
        for (int ch; (ch = std::fgetc(err)) != EOF;) printed += static_cast<char>(ch);
        std::fclose(err);
        EXPECT_EQ(printed, c.printed) << c.text;
    }
}

}  // namespace
