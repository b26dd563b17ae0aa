// The control channel: requests and replies, the peers it admits, and the peers that must not hold
// it up: one that sends nothing, one that never reads, more peers than it keeps, and the CLI side's
// limits (no answer in time, a socket of another user).
#include "platform/core/control_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/fake_platform.h"

using namespace std::chrono_literals;
using Outcome = platform::ControlResult::Outcome;

namespace {

constexpr uid_t kNobody = 65534;

// A folder for one test's sockets, open to others so that a process of `nobody` can reach it.
class SocketDir {
  public:
    SocketDir() {
        char dir[] = "/tmp/tellgate-test-XXXXXX";
        if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = dir;
        chmod(dir, 0755);
    }
    ~SocketDir() { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
};

// A channel with "echo WORDS..." (the words back) and "big" (a reply of 16 KiB).
class Channel {
  public:
    explicit Channel(const std::string& path) : path_(path) {
        channel_.AddHandler("echo", [](const std::vector<std::string>& args) {
            std::string text;
            for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
            return platform::ControlReply{true, text};
        });
        channel_.AddHandler("big", [](const std::vector<std::string>&) {
            return platform::ControlReply{true, std::string(16 * 1024, 'x')};
        });
        std::string error;
        started_ = channel_.Start(path, &error);
        EXPECT_TRUE(started_) << error;
    }
    platform::ControlChannel& operator*() { return channel_; }
    platform::ControlChannel* operator->() { return &channel_; }

  private:
    std::string path_;
    platform::ControlChannel channel_;
    bool started_ = false;
};

int Connect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes requests without reading a reply until the channel lets the peer go; false when it is
// still served after `count` requests.
bool DroppedWhileNotReading(int fd, int count) {
    for (int i = 0; i < count; ++i) {
        pollfd wait{fd, POLLOUT, 0};
        if (poll(&wait, 1, 5000) <= 0) return false;  // neither taken nor refused: held up
        if ((wait.revents & (POLLERR | POLLHUP)) != 0) return true;
        if (send(fd, "big\n", 4, MSG_NOSIGNAL) < 0) return true;
    }
    return false;
}

TEST(ControlChannel, AnswersRequestsAndReportsUnknownOnes) {
    SocketDir dir;
    std::string path = dir.Path("ctl.sock");
    Channel channel(path);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto echo = platform::SendControlRequest(path, "echo hello  there");
    EXPECT_EQ(echo.outcome, Outcome::kAnswered);
    EXPECT_TRUE(echo.reply.ok);
    EXPECT_EQ(echo.reply.text, "hello there");
    auto unknown = platform::SendControlRequest(path, "frobnicate");
    EXPECT_EQ(unknown.outcome, Outcome::kAnswered);
    EXPECT_FALSE(unknown.reply.ok);
    EXPECT_EQ(unknown.reply.text, "unknown request: frobnicate");
    auto big = platform::SendControlRequest(path, "big");
    EXPECT_EQ(big.reply.text.size(), 16u * 1024);

    channel->Stop();
    EXPECT_EQ(platform::SendControlRequest(path, "echo x").outcome, Outcome::kNotRunning);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Started with a loop, the channel has no thread of its own until its first peer comes: the loop
// watches the socket, and that peer is served once the loop has seen it. Stopped before any peer
// came, it leaves nothing watched and no socket behind.
TEST(ControlChannel, WithALoopItsThreadStartsAtTheFirstPeer) {
    SocketDir dir;
    std::string path = dir.Path("ctl.sock");
    testing_support::ManualShell loop;
    platform::ControlChannel channel;
    channel.AddHandler("echo", [](const std::vector<std::string>& args) {
        return platform::ControlReply{true, args.empty() ? "" : args.front()};
    });
    std::string error;
    ASSERT_TRUE(channel.Start(path, &error, &loop)) << error;
    EXPECT_FALSE(channel.Serving());
    ASSERT_EQ(loop.watched.size(), 1u);

    int peer = Connect(path);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(send(peer, "echo one\n", 9, MSG_NOSIGNAL), 9);
    auto watch = loop.watched.begin()->second;
    watch();  // the loop finds the socket readable
    EXPECT_TRUE(channel.Serving());
    EXPECT_TRUE(loop.watched.empty());
    char reply[32] = {};
    pollfd wait{peer, POLLIN, 0};
    ASSERT_GT(poll(&wait, 1, 30000), 0);
    EXPECT_EQ(std::string(reply, static_cast<std::size_t>(recv(peer, reply, sizeof reply, 0))),
              "ok one\n");
    close(peer);
    EXPECT_EQ(platform::SendControlRequest(path, "echo two").reply.text, "two");
    channel.Stop();
    EXPECT_FALSE(std::filesystem::exists(path));

    platform::ControlChannel unused;
    ASSERT_TRUE(unused.Start(path, &error, &loop)) << error;
    unused.Stop();
    EXPECT_TRUE(loop.watched.empty());
    EXPECT_FALSE(unused.Serving());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ControlChannel, APeerThatHalfClosesGetsItsRepliesThenTheEnd) {
    SocketDir dir;
    Channel channel(dir.Path("ctl.sock"));
    int fd = Connect(dir.Path("ctl.sock"));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "echo a\necho b\n", 14, MSG_NOSIGNAL), 14);
    shutdown(fd, SHUT_WR);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, n);
    EXPECT_EQ(got, "ok a\nok b\n");  // and then the end of the stream, not a wait
    close(fd);
}

TEST(ControlChannel, SilentAndStuckPeersHoldNoOneUpAndStopWaitsOnNone) {
    SocketDir dir;
    std::string path = dir.Path("ctl.sock");
    Channel channel(path);
    int silent = Connect(path);
    int partial = Connect(path);
    int stuck = Connect(path);
    ASSERT_GE(silent, 0);
    ASSERT_GE(partial, 0);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(send(partial, "echo never end", 14, MSG_NOSIGNAL), 14);

    std::atomic<bool> dropped = false;
    std::thread writer([&] { dropped = DroppedWhileNotReading(stuck, 100000); });
    auto answered = platform::SendControlRequest(path, "echo meanwhile");
    EXPECT_EQ(answered.reply.text, "meanwhile");
    writer.join();
    EXPECT_TRUE(dropped) << "a peer that never reads is kept, replies piling up";

    channel->Stop();  // returns although the silent and the partial peer still wait
    for (int fd : {silent, partial, stuck}) close(fd);
}

TEST(ControlChannel, MoreIdlePeersThanItKeepsMakeRoomForTheNewest) {
    SocketDir dir;
    std::string path = dir.Path("ctl.sock");
    Channel channel(path);
    std::vector<int> idle;
    for (size_t i = 0; i < platform::ControlChannel::kMaxPeers + 4; ++i)
        idle.push_back(Connect(path));
    EXPECT_EQ(platform::SendControlRequest(path, "echo still").reply.text, "still");
    // The first one was let go to make room: it sees the end of its stream.
    char byte;
    pollfd wait{idle.front(), POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    EXPECT_EQ(recv(idle.front(), &byte, 1, 0), 0);
    for (int fd : idle) close(fd);
}

TEST(ControlRequest, GivesUpOnASocketThatNeverAnswersOrClosesWithoutAnswer) {
    SocketDir dir;
    // Listening, never accepting: connect succeeds through the queue, the answer never comes.
    std::string mute = dir.Path("mute.sock");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", mute.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    EXPECT_EQ(platform::SendControlRequest(mute, "echo x", 200ms).outcome, Outcome::kTimedOut);
    // Its queue full: connect itself waits, and gives up in time too.
    std::vector<int> queued;
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        queued.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    }
    EXPECT_EQ(platform::SendControlRequest(mute, "echo x", 200ms).outcome, Outcome::kTimedOut);

    std::thread closer([&] {
        int peer = accept(listener, nullptr, nullptr);
        close(peer);
    });
    for (int fd : queued) close(fd);
    closer.join();
    close(listener);
    EXPECT_EQ(platform::SendControlRequest(dir.Path("none.sock"), "echo x").outcome,
              Outcome::kNotRunning);
}

// Runs `body` in a child process as the user nobody; its exit status (or -1).
template <typename Body>
int AsNobody(Body body) {
    pid_t child = fork();
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ControlChannel, AdmitsTheSameUserOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
    SocketDir dir;
    std::string path = dir.Path("ctl.sock");
    Channel channel(path);
    auto answeredAsNobody = [&] {
        return AsNobody(
            [&] { return platform::SendControlRequest(path, "echo x").reached() ? 0 : 1; });
    };
    EXPECT_EQ(answeredAsNobody(), 1);  // the socket file is private
    chmod(path.c_str(), 0666);
    EXPECT_EQ(answeredAsNobody(), 1);  // and the peer's user is checked
    EXPECT_TRUE(platform::SendControlRequest(path, "echo x").reached());
}

TEST(ControlRequest, TellsASocketOfAnotherUserNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to serve a socket as another user";
    SocketDir dir;
    chmod(dir.Dir().c_str(), 0777);
    std::string path = dir.Path("theirs.sock");
    int ready[2], heard[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(heard), 0);
    // nobody's listener answers every request with "ok" and says how many bytes it was sent.
    pid_t child = fork();
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0)
            _exit(101);
        chmod(path.c_str(), 0666);
        (void)!write(ready[1], "r", 1);
        int peer = accept(listener, nullptr, nullptr);
        (void)!send(peer, "ok 7 LED_REC\n", 13, MSG_NOSIGNAL);
        long total = 0;
        char buffer[256];
        for (ssize_t n; (n = recv(peer, buffer, sizeof buffer, 0)) > 0;) total += n;
        (void)!write(heard[1], &total, sizeof total);
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    auto result = platform::SendControlRequest(path, "sim lamp");
    EXPECT_EQ(result.outcome, Outcome::kForeignOwner);
    EXPECT_EQ(result.ownerUid, kNobody);
    EXPECT_EQ(result.reply.text, "");
    long total = -1;
    ASSERT_EQ(read(heard[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
    EXPECT_EQ(total, 0) << "the request went to another user's socket";
    waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], heard[0], heard[1]}) close(fd);
}

// Out of descriptors, the channel waits before it tries to accept again (a wait that grows to a
// second) instead of spinning, and serves the waiting peer once descriptors are back.
TEST(ControlChannel, AcceptBacksOffWhileDescriptorsRunOut) {
    SocketDir dir;
    std::string path = dir.Path("ctl.sock");
    pid_t child = fork();
    if (child == 0) {
        Channel channel(path);
        int peer = Connect(path);
        std::vector<int> hogs;
        // The peer is queued; every descriptor taken, the channel's accept fails with EMFILE.
        rlimit limit{static_cast<rlim_t>(peer + 8), static_cast<rlim_t>(peer + 8)};
        setrlimit(RLIMIT_NOFILE, &limit);
        for (int fd; (fd = dup(peer)) >= 0;) hogs.push_back(fd);
        (void)!send(peer, "echo back\n", 10, MSG_NOSIGNAL);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(500ms);  // the span whose processor time is measured
        getrusage(RUSAGE_SELF, &after);
        auto ms = [](const timeval& t) { return t.tv_sec * 1000L + t.tv_usec / 1000; };
        long busy =
            ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
        for (int fd : hogs) close(fd);
        std::string got;
        char buffer[64];
        pollfd wait{peer, POLLIN, 0};
        while (got.find('\n') == std::string::npos && poll(&wait, 1, 5000) > 0) {
            ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        std::printf("[ figures  ] %ld ms of processor time in 500 ms without descriptors\n", busy);
        std::fflush(stdout);
        _exit(busy >= 250 ? 1 : got != "ok back\n" ? 2 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "accept spins while descriptors run out";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the waiting peer was not served afterwards";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What a launcher hands out passes whole; anything that could carry more words or bytes on the
// request line is dropped.
TEST(ActivationToken, PassesLaunchersTokensAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"sway-1234_abc.def", "sway-1234_abc.def"},
        {"gnome-shell/tellgate/2-1234-host-12_TIME1234",
         "gnome-shell/tellgate/2-1234-host-12_TIME1234"},
        {"a=b+c:d", "a=b+c:d"},
        {"", ""},
        {"two words", ""},
        {"line\nbreak", ""},
        {"caf\xc3\xa9", ""},
        {std::string(256, 'a'), ""},
        {std::string(255, 'a'), std::string(255, 'a')},
    };
    for (const auto& [text, passed] : cases)
        EXPECT_EQ(platform::ActivationToken(text), passed) << text;
}

}  // namespace
