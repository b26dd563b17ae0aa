// The window base's queue, the control channel, the instance lock and the log's escaping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/core/control_channel.h"
#include "platform/core/escape.h"
#include "platform/core/instance_lock.h"
#include "platform/core/parse_number.h"
#include "platform/dialog.h"
#include "support/fake_platform.h"

using testing::ElementsAre;

namespace {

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

TEST(Queue, PostsFromSeveralThreadsKeepEachThreadsOrder) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    std::thread a([&] {
        for (WPARAM i = 0; i < 500; ++i) dialog.PostMessage(1, i, 0);
    });
    std::thread b([&] {
        for (WPARAM i = 0; i < 500; ++i) dialog.PostMessage(2, i, 0);
    });
    a.join();
    b.join();
    while (dialog.seen.size() < 1000) dialog.DispatchPending();
    WPARAM next[3] = {0, 0, 0};
    for (auto [message, value] : dialog.seen) EXPECT_EQ(value, next[message]++);
}

TEST(Queue, ASynchronousCallRunsOnTheUiThreadAndAfterDestructionIsDropped) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    std::thread::id ranOn;
    bool ok = false;
    std::thread caller([&] { ok = dialog.Send([&] { ranOn = std::this_thread::get_id(); }); });
    ASSERT_TRUE(shell.WaitForWake());
    dialog.DispatchPending();
    caller.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    dialog.DestroyWindow();
    bool ran = false;
    std::thread late([&] { ok = dialog.Send([&] { ran = true; }); });
    late.join();  // returns at once: nobody dispatches any more
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(dialog.PostMessage(1, 0, 0));
}

TEST(Queue, SentCallsGoBeforePostedMessages) {
    testing_support::ManualShell shell;
    RecordingDialog dialog(shell);
    std::thread caller([&] { dialog.Send([&] { dialog.seen.push_back({99, 0}); }); });
    ASSERT_TRUE(shell.WaitForWake());  // the call is queued
    dialog.PostMessage(1, 0, 0);
    dialog.DispatchPending();
    caller.join();
    ASSERT_EQ(dialog.seen.size(), 2u);
    EXPECT_EQ(dialog.seen.front().first, 99u);
}

TEST(ControlChannel, AnswersRequestsAndReportsUnknownOnes) {
    char dir[] = "/tmp/tellgate-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/ctl.sock";
    platform::ControlChannel channel;
    channel.AddHandler("echo", [](const std::vector<std::string>& args) {
        return platform::ControlReply{true, args.empty() ? "" : args[0]};
    });
    std::string error;
    ASSERT_TRUE(channel.Start(path, &error)) << error;
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto echo = platform::SendControlRequest(path, "echo hello");
    EXPECT_TRUE(echo.reached);
    EXPECT_TRUE(echo.reply.ok);
    EXPECT_EQ(echo.reply.text, "hello");
    auto unknown = platform::SendControlRequest(path, "frobnicate");
    EXPECT_TRUE(unknown.reached);
    EXPECT_FALSE(unknown.reply.ok);
    channel.Stop();
    EXPECT_FALSE(platform::SendControlRequest(path, "echo x").reached);
    std::filesystem::remove_all(dir);
}

// Connects from a child process that runs as the user "nobody"; whether it got an answer.
bool ReachedAsAnotherUser(const std::string& path) {
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(platform::SendControlRequest(path, "echo x").reached ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ControlChannel, AdmitsTheSameUserOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
    char dir[] = "/tmp/tellgate-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    chmod(dir, 0755);
    std::string path = std::string(dir) + "/ctl.sock";
    platform::ControlChannel channel;
    channel.AddHandler("echo", [](const std::vector<std::string>&) {
        return platform::ControlReply{true, ""};
    });
    ASSERT_TRUE(channel.Start(path, nullptr));
    EXPECT_FALSE(ReachedAsAnotherUser(path));  // the socket file is private
    chmod(path.c_str(), 0666);
    EXPECT_FALSE(ReachedAsAnotherUser(path));  // and the peer's user is checked
    EXPECT_TRUE(platform::SendControlRequest(path, "echo x").reached);
    channel.Stop();
    std::filesystem::remove_all(dir);
}

TEST(InstanceLock, ASecondHolderIsRefusedUntilTheFirstGoes) {
    char dir[] = "/tmp/tellgate-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    {
        platform::InstanceLock first;
        platform::InstanceLock second;
        EXPECT_EQ(first.Acquire("Vantrel.exe"), platform::InstanceLock::Outcome::kAcquired);
        EXPECT_EQ(second.Acquire("Vantrel.exe"), platform::InstanceLock::Outcome::kAlreadyHeld);
    }
    platform::InstanceLock again;
    EXPECT_EQ(again.Acquire("Vantrel.exe"), platform::InstanceLock::Outcome::kAcquired);
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir);
}

TEST(Escape, KeepsOneLogLineOnOneOutputLine) {
    EXPECT_EQ(platform::EscapeControlBytes("rec\r\n"), "rec\\r\\n");
    EXPECT_EQ(platform::EscapeControlBytes(std::string("a\0b\x1b\\", 5)), "a\\x00b\\x1B\\\\");
    EXPECT_EQ(platform::EscapeControlBytes("caf\xe9"), "caf\xe9");
}

TEST(ParseNumber, AcceptsDecimalAndHexWithinTheLimitOnly) {
    EXPECT_EQ(platform::ParseNumber("263", 0xFFFF), 263u);
    EXPECT_EQ(platform::ParseNumber("0x1026E", 0xFFFFFFFF), 0x1026Eu);
    EXPECT_EQ(platform::ParseNumber("010", 100), 10u);  // not octal
    for (const char* bad : {"", "-1", "+1", "12x", "0x", "65536", "99999999999999999999"})
        EXPECT_FALSE(platform::ParseNumber(bad, 0xFFFF)) << bad;
}

}  // namespace
