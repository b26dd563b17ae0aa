// The server on real loopback sockets: serving order, the port, the Linux changes that keep it
// serving (no SIGPIPE, woken blocking calls, reused address, closed descriptors, whole lines).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "link/server.h"
#include "link/server_state.h"
#include "link_test_support.h"
#include "test_client.h"

using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

const std::string kWaiting = kWaitingLine;
const std::string kLogin = kConnectedMark;

// The descriptors open once they number `expected` (or after the hang bound): the server thread
// may be reading /proc for a client's program just then, with a folder open for a moment.
int SettledDescriptorCount(int expected) {
    auto until = std::chrono::steady_clock::now() + 30s;
    int count;
    while ((count = CountOpenDescriptors()) != expected && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    return count;
}

class LoopbackServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_recorder = &lines_;
        g_noticeRecorder = &notices_;
    }
    void TearDown() override {
        EXPECT_TRUE(StopAndJoinWithin(30s, [&] { client_.Close(); }));
        g_portRetryMs = kPortRetryMs;
        g_recorder = nullptr;
        g_noticeRecorder = nullptr;
    }
    void Start(const char* address = kDefaultListenAddress, std::uint16_t port = 0,
               LineHandler handler = RecordAndGreet) {
        ASSERT_EQ(StartServer(address, port, nullptr, handler, RecordNotice, RecordConnected), 0);
        port_ = ServerPort();
        ASSERT_NE(port_, 0);
    }
    // Connects a client and reads its greeting.
    bool ConnectGreeted(TestClient& client) {
        return client.Connect("127.0.0.1", port_) && client.ReadLine() == kGreeting;
    }

    LineRecorder lines_;
    LineRecorder notices_;
    TestClient client_;
    std::uint16_t port_ = 0;
};

TEST_F(LoopbackServerTest, GreetsAClientAndHandsOnItsLines) {
    Start();
    ASSERT_TRUE(ConnectGreeted(client_));
    client_.SendAll(std::string(600, 'a') + "\n\n");
    ASSERT_TRUE(lines_.WaitForCount("\n", 1));
    EXPECT_THAT(lines_.Lines(),
                ElementsAre(kWaiting, kLogin, std::string(255, 'a'), std::string(255, 'a'),
                            std::string(90, 'a') + "\n", "\n"));
}

TEST_F(LoopbackServerTest, SecondClientIsGreetedAndReadOnlyAfterTheFirstHasGone) {
    Start();
    ASSERT_TRUE(ConnectGreeted(client_));
    TestClient second;
    ASSERT_TRUE(second.Connect("127.0.0.1", port_));  // held in the listen queue
    second.SendAll("early\n");
    client_.SendAll("ping\n");
    ASSERT_TRUE(lines_.WaitForCount("ping\n", 1));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaiting, kLogin, "ping\n"));
    EXPECT_FALSE(second.HasData());

    client_.Close();
    EXPECT_EQ(second.ReadLine(), kGreeting);
    ASSERT_TRUE(lines_.WaitForCount("early\n", 1));
    EXPECT_THAT(lines_.Lines(),
                ElementsAre(kWaiting, kLogin, "ping\n", kWaiting, kLogin, "early\n"));
}

// A port held by another program: the bind box as ever, then the log names the holder (here
// this very process), and the server listens once the port is free.
TEST_F(LoopbackServerTest, PortTakenIsNamedAndListenedOnOnceFree) {
    std::uint16_t port = 0;
    int holder = testing_support::ListenOnLoopback(&port);
    ASSERT_GE(holder, 0);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    g_portRetryMs = 20;

    StderrCapture box;
    ASSERT_EQ(StartServer("127.0.0.1", port, nullptr, RecordAndGreet, RecordNotice), 0);
    ASSERT_TRUE(notices_.WaitUntil([](const auto& lines) { return !lines.empty(); }));
    std::string program;
    std::getline(std::ifstream("/proc/self/comm"), program);
    // The holder is this process, run by root or by an ordinary user.
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    const std::string named = "The port " + where + " is in use by " + program + " (pid " +
                              std::to_string(getpid()) + ") of user " + user->pw_name + " (uid " +
                              std::to_string(geteuid()) +
                              "): a client that connects now reaches that program, not Tellgate. "
                              "Tellgate listens there as soon as it is free.";
    EXPECT_EQ(notices_.Lines()[0], named);
    // The box as ever, with the log's words below; the tries do not wait for it.
    EXPECT_EQ(box.Text(), "socketIndication: Call to bind() returned error " +
                              std::to_string(EADDRINUSE) + "!\n\n" + named + "\n");
    EXPECT_EQ(ServerPort(), 0);
    EXPECT_EQ(SendText(kGreeting), 0);

    close(holder);
    ASSERT_TRUE(notices_.WaitForCount("Listening on " + where + ".", 1));
    port_ = port;
    ASSERT_TRUE(ConnectGreeted(client_));
    EXPECT_EQ(notices_.Lines().size(), 2u);  // named once, however many tries it took
}

TEST_F(LoopbackServerTest, StopWhileWaitingForThePortEndsAtOnce) {
    std::uint16_t port = 0;
    int holder = testing_support::ListenOnLoopback(&port);
    ASSERT_GE(holder, 0);
    StderrCapture box;
    platform::SystemSockets();  // its wake-up descriptor lives as long as the process
    const int descriptors = CountOpenDescriptors();
    // A pause past the join's bound: only a stop that ends the pause lets the thread go in time.
    g_portRetryMs = 40 * 1000;
    ASSERT_EQ(StartServer("127.0.0.1", port, nullptr, RecordAndGreet, RecordNotice), 0);
    ASSERT_TRUE(notices_.WaitUntil([](const auto& lines) { return !lines.empty(); }));
    EXPECT_TRUE(StopAndJoinWithin(30s, [] {}));
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    close(holder);
}

TEST_F(LoopbackServerTest, RestartBindsThePortWhileTheLastConnectionLingers) {
    Start();
    std::uint16_t port = port_;
    ASSERT_TRUE(ConnectGreeted(client_));
    ASSERT_TRUE(StopAndJoinWithin(30s, [&] { client_.Close(); }));
    ASSERT_TRUE(client_.WaitForEnd());  // the server closed first: its side lingers in TIME_WAIT
    client_.Close();

    StderrCapture box;
    Start(kDefaultListenAddress, port);
    EXPECT_EQ(port_, port);
    EXPECT_EQ(box.Text(), "");
    EXPECT_TRUE(ConnectGreeted(client_));
}

TEST_F(LoopbackServerTest, StopWakesTheThreadBlockedInAccept) {
    Start();
    ASSERT_TRUE(lines_.WaitForCount(kWaiting, 1));
    TestClient waker;
    EXPECT_TRUE(StopAndJoinWithin(30s, [&] { waker.Connect("127.0.0.1", port_); }));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaiting));
}

TEST_F(LoopbackServerTest, StopWakesTheThreadBlockedOnAnIdleClient) {
    Start();
    ASSERT_TRUE(ConnectGreeted(client_));
    EXPECT_TRUE(StopAndJoinWithin(30s, [&] { client_.Close(); }));
    EXPECT_TRUE(client_.WaitForEnd());
    // The connect's steps ran if it was quiet long enough before the stop.
    EXPECT_THAT(lines_.Lines(),
                testing::AnyOf(ElementsAre(kWaiting), ElementsAre(kWaiting, kLogin)));
}

TEST_F(LoopbackServerTest, ThousandConnectCloseCyclesLeaveItServingWithNoDescriptorLeft) {
    constexpr int kCycles = 1000;
    Start();
    ASSERT_TRUE(lines_.WaitForCount(kWaiting, 1));
    int descriptorsBefore = CountOpenDescriptors();
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycles; ++i) {
        TestClient client;
        ASSERT_TRUE(ConnectGreeted(client)) << "cycle " << i;
    }
    ASSERT_TRUE(lines_.WaitForCount(kWaiting, kCycles + 1));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    int descriptorsAfter = SettledDescriptorCount(descriptorsBefore);
    std::cout << kCycles << " connect/close cycles: " << took.count() << " ms, descriptors "
              << descriptorsBefore << " before, " << descriptorsAfter << " after\n";
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_TRUE(ConnectGreeted(client_));
}

// Each batch waits in the listen queue behind a client being served and resets there; the next
// blocker is greeted only once the server has gone through the whole batch.
TEST_F(LoopbackServerTest, ClientsResetBeforeAcceptLeaveItServingWithNoDescriptorLeft) {
    constexpr int kBatches = 20;
    constexpr int kBatchSize = 10;  // what the listen backlog holds
    Start();
    ASSERT_TRUE(ConnectGreeted(client_));
    int descriptorsBefore = CountOpenDescriptors();
    auto begin = std::chrono::steady_clock::now();
    for (int batch = 0; batch < kBatches; ++batch) {
        for (int i = 0; i < kBatchSize; ++i) {
            TestClient resetting;
            ASSERT_TRUE(resetting.Connect("127.0.0.1", port_));
            resetting.Reset();
        }
        TestClient blocker;
        blocker.Connect("127.0.0.1", port_);
        client_.Close();
        client_ = std::move(blocker);
        ASSERT_EQ(client_.ReadLine(), kGreeting) << "batch " << batch;
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    int descriptorsAfter = SettledDescriptorCount(descriptorsBefore);
    std::cout << kBatches * kBatchSize << " resets before accept: " << took.count()
              << " ms, descriptors " << descriptorsBefore << " before, " << descriptorsAfter
              << " after\n";
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    // A client gone before it was accepted cannot be checked: refused, the first with a notice
    // (the others are counted for the minute's summary).
    EXPECT_EQ(notices_.Count("Refused a client: it closed before its user could be checked."), 1);
    client_.SendAll("still serving\n");
    EXPECT_TRUE(lines_.WaitForCount("still serving\n", 1));
}

// Holds the server thread inside the handler on "hold\n", so the client's socket stays current
// after the client has reset it.
class HeldHandler {
  public:
    static void Handle(CVantrelDlg* window, const char* line) {
        RecordAndGreet(window, line);
        if (std::string(line) != "hold\n") return;
        std::unique_lock lock(mutex_);
        released_.wait(lock, [] { return release_; });
        release_ = false;
        left_ = true;
    }
    static void Release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    static bool Left() {
        std::lock_guard lock(mutex_);
        return left_;
    }

  private:
    static inline std::mutex mutex_;
    static inline std::condition_variable released_;
    static inline bool release_ = false;
    static inline bool left_ = false;
};

// The window must outlive every use by the server thread: JoinServer is the caller's wait for it.
TEST_F(LoopbackServerTest, JoinServerReturnsOnlyOnceTheThreadHasLeftTheHandler) {
    Start(kDefaultListenAddress, 0, HeldHandler::Handle);
    ASSERT_TRUE(ConnectGreeted(client_));
    client_.SendAll("hold\n");
    ASSERT_TRUE(lines_.WaitForCount("hold\n", 1));
    StopServer();
    std::thread releaser(HeldHandler::Release);
    JoinServer();
    EXPECT_TRUE(HeldHandler::Left());
    releaser.join();
}

TEST_F(LoopbackServerTest, ClientGoneWhileLinesAreSentDoesNotEndTheProcess) {
    Start(kDefaultListenAddress, 0, HeldHandler::Handle);
    ASSERT_TRUE(ConnectGreeted(client_));
    client_.SendAll("hold\n");
    ASSERT_TRUE(lines_.WaitForCount("hold\n", 1));
    client_.Reset();

    // The first send after the reset may still succeed; the next ones hit the dead connection,
    // which would raise SIGPIPE.
    int result = 0;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (int sends = 0; sends < 3 || result != -1; ++sends) {
        result = SendLine("RECORD_P");
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    EXPECT_EQ(result, -1);
    HeldHandler::Release();
    ASSERT_TRUE(lines_.WaitForCount(kWaiting, 2));
    EXPECT_EQ(SendText(kGreeting), 0);  // the ended client was dropped
}

TEST_F(LoopbackServerTest, TwoThreadsSendingPutOnlyWholeLinesOnTheWire) {
    constexpr int kLongLines = 10;
    // Past what the socket takes in one go, so that lines wait in the buffer, but all of it within
    // the buffer's limit: the client reads, it is not to be dropped.
    constexpr std::size_t kLongLength = 20000;
    constexpr int kEventLines = 2000;
    Start();
    ASSERT_TRUE(ConnectGreeted(client_));
    const std::string longLine = std::string(kLongLength, 'A') + "\n";
    std::thread server([&] {
        for (int i = 0; i < kLongLines; ++i) SendText(longLine.c_str());
    });
    std::thread ui([&] {
        for (int i = 0; i < kEventLines; ++i) SendLine("RECORD_P");
    });

    int longSeen = 0;
    int eventsSeen = 0;
    for (int i = 0; i < kLongLines + kEventLines; ++i) {
        std::string line = client_.ReadLine();
        if (line == longLine) {
            ++longSeen;
        } else if (line == "RECORD_P\n") {
            ++eventsSeen;
        } else {
            ADD_FAILURE() << "torn line of " << line.size() << " bytes: " << line.substr(0, 40);
            break;
        }
    }
    if (longSeen + eventsSeen < kLongLines + kEventLines) client_.Close();  // lets the sends end
    server.join();
    ui.join();
    EXPECT_EQ(longSeen, kLongLines);
    EXPECT_EQ(eventsSeen, kEventLines);
}

// The UI thread's sends to a client that never reads: none waits, the client is dropped once its
// buffers are full, what it had been sent is whole lines in order, and the next client gets only
// the lines that arose once it was there.
TEST_F(LoopbackServerTest, AClientThatNeverReadsIsDroppedWhileTheSenderRunsOn) {
    Start();
    ASSERT_TRUE(client_.Connect("127.0.0.1", port_, /*narrow=*/true));
    ASSERT_EQ(client_.ReadLine(), kGreeting);
    auto sender = std::async(std::launch::async, [] {
        long sent = 0;
        while (SendLine("RECORD_P") > 0) ++sent;
        return sent;
    });
    ASSERT_EQ(sender.wait_for(30s), std::future_status::ready) << "a send waited on the client";
    long sent = sender.get();
    ASSERT_TRUE(lines_.WaitForCount(kWaiting, 2));
    EXPECT_EQ(notices_.Count(kDroppedNotice), 1);

    TestClient next;
    ASSERT_TRUE(ConnectGreeted(next));
    EXPECT_GT(SendLine("F1_P"), 0);
    EXPECT_EQ(next.ReadLine(), "F1_P\n");

    // Everything the dropped client got: whole event lines, but for a last one the socket took
    // only a part of.
    long whole = 0;
    std::string line;
    while (!(line = client_.ReadLine(2s)).empty()) {
        ASSERT_EQ(line, "RECORD_P\n") << "after " << whole << " lines";
        ++whole;
    }
    std::cout << sent << " lines queued before the drop, " << whole << " read after it\n";
    EXPECT_GT(whole, 0);
    EXPECT_LE(whole, sent);
}

// An exit that skips the shutdown (a library's exit(), say) while the server thread runs, and
// serves a client: the process ends with its own status, not in std::terminate.
TEST(ServerThreadAtExit, ExitWhileTheServerRunsEndsTheProcessWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (StartServer(kDefaultListenAddress, 0, nullptr, RecordAndGreet) != 0) std::_Exit(2);
            TestClient client;
            if (!client.Connect("127.0.0.1", ServerPort()) || client.ReadLine() != kGreeting)
                std::_Exit(3);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(LoopbackServerTest, ListensOnLoopbackOnlyUnlessAskedOtherwise) {
    std::string other = testing_support::NonLoopbackAddress();
    if (other.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
    Start();
    TestClient outsider;
    EXPECT_FALSE(outsider.Connect(other.c_str(), port_));
    EXPECT_EQ(outsider.LastError(), ECONNREFUSED);
    EXPECT_TRUE(ConnectGreeted(client_));

    ASSERT_TRUE(StopAndJoinWithin(30s, [&] { client_.Close(); }));
    client_.Close();
    Start("0.0.0.0");
    ASSERT_TRUE(outsider.Connect(other.c_str(), port_));
    EXPECT_EQ(outsider.ReadLine(), kGreeting);
}

}  // namespace
