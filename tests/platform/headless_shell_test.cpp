// The headless shell's poll loop: descriptors, wake-ups from other threads, timers, and a standard
// output that nobody reads.
#include "platform/headless/headless_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/dialog.h"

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

}  // namespace
