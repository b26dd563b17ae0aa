// The headless shell's poll loop: descriptors, wake-ups from other threads, timers, and a standard
// output that nobody reads.
#include "platform/headless/headless_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/line_writer.h"
#include "support/wake_probe.h"

namespace {

// Hands every message to the test.
class ScriptedDialog final : public platform::Dialog {
  public:
    using Dialog::Dialog;
    std::function<void(UINT, WPARAM)> onMessage;

  protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM, LRESULT*) override {
        if (onMessage) onMessage(message, wParam);
        return true;
    }
};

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

TEST(LineWriter, AFullPipeCostsCountedLinesAndNeverWaits) {
    Pipe pipe;
    std::FILE* out = fdopen(dup(pipe.fds[1]), "w");
    ASSERT_NE(out, nullptr);
    {
        platform::LineWriter writer(out, "standard output");
        const std::string padding(90, '.');
        constexpr int kLines = 20000;  // some 2 MB: far more than a pipe and the buffer hold
        for (int i = 0; i < kLines; ++i) {
            writer.Write(std::to_string(i) + padding);
            if (i % 100 == 0) writer.Flush();  // as the loop does before each wait
        }
        writer.Flush();
        EXPECT_EQ(writer.WaitingFd(), fileno(out));  // lines wait for room in the pipe
        std::string partial;
        std::vector<std::string> seen = DrainLines(pipe.Read(), partial);
        writer.Write("after");  // the reader catches up: what waited, the count, the line
        for (int round = 0; round < 100; ++round) {
            writer.Flush();
            std::vector<std::string> rest = DrainLines(pipe.Read(), partial);
            seen.insert(seen.end(), rest.begin(), rest.end());
            if (writer.WaitingFd() < 0) break;
        }
        EXPECT_EQ(writer.WaitingFd(), -1);
        EXPECT_EQ(partial, "");

        ASSERT_GE(seen.size(), 2u);
        size_t kept = seen.size() - 2;
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, static_cast<size_t>(kLines));
        for (size_t i = 0; i < kept; ++i) ASSERT_EQ(seen[i], std::to_string(i) + padding);
        EXPECT_EQ(seen[kept], "----- " + std::to_string(kLines - kept) +
                                  " lines dropped: standard output was full");
        EXPECT_EQ(seen.back(), "after");
    }
    std::fclose(out);
}

TEST(LineWriter, AReaderThatHasGoneEndsThePrinting) {
    Pipe pipe;
    close(pipe.fds[0]);
    pipe.fds[0] = -1;
    std::FILE* out = fdopen(dup(pipe.fds[1]), "w");
    ASSERT_NE(out, nullptr);
    platform::LineWriter writer(out, "standard output");
    writer.Write("nobody reads this");
    writer.Flush();  // no SIGPIPE: this test does not ignore it
    EXPECT_TRUE(writer.Closed());
    writer.Write("nor this");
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

}  // namespace
