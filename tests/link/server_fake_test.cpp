// The server against a scripted socket layer: framing, the order of its own lines, accept
// failures, stopping, sending and descriptor lifetimes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "fake_sockets.h"
#include "link/server_state.h"
#include "link_test_support.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

FakeSockets* g_fake = nullptr;

// Records the line and notes it in the fake's journal, so its order against the calls shows.
void NoteLine(CVantrelDlg* window, const char* line) {
    g_fake->Note(std::string("line ") + line);
    RecordLine(window, line);
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& journal, const std::string& entry) {
    return std::find(journal.begin(), journal.end(), entry) - journal.begin();
}

class FakeServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_fake = &sockets_;
        g_recorder = &lines_;
        UseSocketApi(&sockets_);
    }
    void TearDown() override {
        StopServer();
        JoinServer();
        UseSocketApi(nullptr);
        g_recorder = nullptr;
        EXPECT_THAT(sockets_.Misuses(), IsEmpty());
    }
    int Start(LineHandler handler = NoteLine) {
        return StartServer("127.0.0.1", 0, nullptr, handler);
    }
    // Waits for the waiting line's n-th hand-over.
    bool WaitForWaitingLine(int times) { return lines_.WaitForCount(kWaitingLine, times); }

    FakeSockets sockets_;
    LineRecorder lines_;
};

struct FramingCase {
    const char* name;
    std::string bytes;
    FakeSockets::End end;
    std::vector<std::string> lines;
};

void PrintTo(const FramingCase& framing, std::ostream* out) { *out << framing.name; }

std::string Repeat(char byte, int times) {
    return std::string(static_cast<std::size_t>(times), byte);
}

class FramingTest : public FakeServerTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, HandsOverTheLinesOfOneClient) {
    const FramingCase& framing = GetParam();
    sockets_.QueueClient(framing.bytes, framing.end);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));

    std::vector<std::string> expected{kWaitingLine, kLoginWord};
    expected.insert(expected.end(), framing.lines.begin(), framing.lines.end());
    expected.push_back(kWaitingLine);
    EXPECT_THAT(lines_.Lines(), ElementsAreArray(expected));
}

const FramingCase kFramingCases[] = {
    {"LongLineCutAt255",
     Repeat('a', 600) + "\n",
     FakeSockets::End::kClose,
     {Repeat('a', 255), Repeat('a', 255), Repeat('a', 90) + "\n"}},
    {"LoneLineFeed", "\n", FakeSockets::End::kClose, {"\n"}},
    {"LineFeedAsByte255",
     Repeat('b', 254) + "\n",
     FakeSockets::End::kClose,
     {Repeat('b', 254) + "\n"}},
    {"LineFeedAsByte256",
     Repeat('c', 255) + "\n",
     FakeSockets::End::kClose,
     {Repeat('c', 255), "\n"}},
    {"NulEndsTheText",
     std::string("ab\0cd\n", 6) + "rec\n",
     FakeSockets::End::kClose,
     {"ab", "rec\n"}},
    {"LinesInOrder", "rec\nstatus\n", FakeSockets::End::kClose, {"rec\n", "status\n"}},
    {"PartialLineAtCloseDropped", "one\nrec", FakeSockets::End::kClose, {"one\n"}},
    {"PartialLineAtResetDropped", "rec", FakeSockets::End::kReset, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FramingTest, ::testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeServerTest, WaitingLineBeforeAcceptAndLoginBeforeAnyRead) {
    sockets_.QueueClient("x\n");
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));

    std::vector<std::string> journal = sockets_.Journal();
    auto waiting = IndexOf(journal, std::string("line ") + kWaitingLine);
    auto accept = IndexOf(journal, "accept");
    auto login = IndexOf(journal, "line login");
    auto firstRead =
        std::find_if(journal.begin(), journal.end(),
                     [](const std::string& entry) { return entry.rfind("recv", 0) == 0; }) -
        journal.begin();
    EXPECT_LT(waiting, accept);
    EXPECT_LT(accept, login);
    EXPECT_LT(login, firstRead);
    EXPECT_LT(firstRead, static_cast<std::ptrdiff_t>(journal.size()));
}

TEST_F(FakeServerTest, ListensWithReuseOnTheGivenAddress) {
    ASSERT_EQ(StartServer("0.0.0.0", 17443, nullptr, NoteLine), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("accept"));
    std::vector<std::string> journal = sockets_.Journal();
    EXPECT_THAT(std::vector<std::string>(journal.begin(), journal.begin() + 4),
                ElementsAre("socket 100", "setsockopt 100 SO_REUSEADDR", "bind 100 0.0.0.0:17443",
                            "listen 100 10"));
}

TEST_F(FakeServerTest, TransientAcceptFailuresAreRiddenOut) {
    StderrCapture box;
    sockets_.FailAccepts({ECONNABORTED, EINTR, EPROTO, ENETDOWN, EHOSTUNREACH, EPERM, EMFILE,
                          ENFILE, ENOBUFS, ENOMEM});
    sockets_.QueueClient("hi\n");
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine, kLoginWord, "hi\n", kWaitingLine));
    EXPECT_EQ(box.Text(), "");
}

TEST_F(FakeServerTest, LastingAcceptFailureReportsAndGivesUp) {
    StderrCapture box;
    sockets_.FailAccepts({EBADF});
    sockets_.QueueClient("hi\n");
    ASSERT_EQ(Start(), 0);
    JoinServer();

    EXPECT_EQ(box.Text(), "socketIndication: Call to accept() returned error 9!\n");
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine));
    EXPECT_EQ(g_listenSocket.load(), INVALID_SOCKET);
    EXPECT_EQ(sockets_.OpenDescriptors(), 0);
    EXPECT_EQ(SendText("lost\n"), 0);
    EXPECT_EQ(StopServer(), 0);
}

TEST_F(FakeServerTest, StopDuringAcceptBackOffEndsThePauseAtOnce) {
    sockets_.FailAccepts(std::vector<int>(50, EMFILE));
    ASSERT_EQ(Start(), 0);
    // After seven failures the pause has grown to its longest, a second.
    ASSERT_TRUE(sockets_.WaitForEntry("accept", 8));
    EXPECT_TRUE(StopAndJoinWithin(std::chrono::milliseconds(900), [] {}));
}

struct StartFailure {
    const char* call;
    int code;
    const char* box;
};

void PrintTo(const StartFailure& failure, std::ostream* out) { *out << failure.call; }

class StartFailureTest : public FakeServerTest,
                         public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, ReportsTheCallAndRunsOnWithoutTheLink) {
    StderrCapture box;
    sockets_.FailCall(GetParam().call, GetParam().code);
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(box.Text(), std::string("socketIndication: ") + GetParam().box + "\n");
    EXPECT_EQ(sockets_.OpenDescriptors(), 0);
    EXPECT_EQ(g_listenSocket.load(), INVALID_SOCKET);
    EXPECT_EQ(SendText("lost\n"), 0);
    EXPECT_EQ(StopServer(), 0);
    EXPECT_EQ(StopServer(), 0);
    EXPECT_THAT(lines_.Lines(), IsEmpty());
    EXPECT_EQ(box.Text(), std::string("socketIndication: ") + GetParam().box + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StartFailureTest,
    ::testing::Values(StartFailure{"socket", EMFILE, "Call to socket() returned error 24!"},
                      StartFailure{"setsockopt", ENOPROTOOPT,
                                   "Call to setsockopt() returned error 92!"},
                      StartFailure{"bind", EADDRINUSE, "Call to bind() returned error 98!"},
                      StartFailure{"listen", EOPNOTSUPP, "Call to listen() returned error 95!"}),
    [](const auto& info) { return std::string(info.param.call); });

TEST_F(FakeServerTest, StopBeforeAnyClientEndsTheThreadQuietly) {
    StderrCapture box;
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("accept"));
    EXPECT_EQ(StopServer(), 0);
    JoinServer();
    EXPECT_EQ(StopServer(), 0);
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine));
    EXPECT_EQ(sockets_.OpenDescriptors(), 0);
    EXPECT_EQ(box.Text(), "");
}

TEST_F(FakeServerTest, StopWithAClientConnectedEndsItWithoutAnotherLine) {
    StderrCapture box;
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("recv 101"));
    EXPECT_EQ(StopServer(), 0);
    JoinServer();
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine, kLoginWord));
    std::vector<std::string> journal = sockets_.Journal();
    EXPECT_LT(IndexOf(journal, "shutdown 101"), IndexOf(journal, "close 101"));
    EXPECT_EQ(sockets_.OpenDescriptors(), 0);
    EXPECT_EQ(box.Text(), "");
}

// A client accepted just as the shutdown begins would otherwise be served on, past the shutdown.
TEST_F(FakeServerTest, StopBetweenAcceptAndServingClosesTheNewClient) {
    sockets_.HoldAccepts(true);
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("accept held"));
    StopServer();
    sockets_.HoldAccepts(false);
    EXPECT_TRUE(StopAndJoinWithin(std::chrono::seconds(5), [&] { sockets_.CloseClient(101); }));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine));
    EXPECT_EQ(sockets_.OpenDescriptors(), 0);
}

TEST_F(FakeServerTest, SendTextWithoutClientOrTextSendsNothing) {
    EXPECT_EQ(SendText(kConnectedReply), 0);  // not started
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("accept"));
    EXPECT_EQ(SendText(kNoneReply), 0);  // waiting for a client
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_TRUE(sockets_.WaitForEntry("recv 101"));
    EXPECT_EQ(SendText(""), 0);
    auto journal = sockets_.Journal();
    EXPECT_TRUE(std::none_of(journal.begin(), journal.end(),
                             [](const std::string& e) { return e.rfind("send", 0) == 0; }));
}

TEST_F(FakeServerTest, SendTextGoesOnAfterPartialSendsAndStopsAtAFailure) {
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("recv 101"));

    sockets_.LimitSends(3);
    EXPECT_EQ(SendText(kGreeting), 12);
    EXPECT_EQ(SendLine("RECORD_P"), 9);
    EXPECT_EQ(sockets_.SentTo(101), "VERSION 1.2\nRECORD_P\n");

    sockets_.FailSends(ECONNRESET);
    EXPECT_EQ(SendText(kGreeting), SOCKET_ERROR);
    sockets_.FailSends(0);
    EXPECT_EQ(SendText("none\n"), 5);  // a failed send does not end the connection
}

TEST_F(FakeServerTest, EventLineGoesOutInOneSend) {
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("recv 101"));
    EXPECT_EQ(SendLine("RECORD_P"), 9);
    EXPECT_EQ(SendLine(Repeat('x', 70).c_str()), 71);  // past the line buffer: still whole
    EXPECT_TRUE(sockets_.WaitForEntry("send 101 RECORD_P\n"));
    EXPECT_EQ(sockets_.SentTo(101), "RECORD_P\n" + Repeat('x', 70) + "\n");
}

// Clients come and go while the UI thread sends: each ended client's descriptor is closed before
// the next accept, and no send or shutdown ever names a descriptor after its close.
TEST_F(FakeServerTest, EndedClientsAreClosedAtOnceAndNeverUsedAgain) {
    constexpr int kClients = 1000;
    for (int i = 0; i < kClients; ++i) sockets_.QueueClient("line\n");
    std::atomic<bool> sending{true};
    ASSERT_EQ(Start(), 0);
    std::thread ui([&] {
        while (sending) SendLine("RECORD_P");
    });
    ASSERT_TRUE(WaitForWaitingLine(kClients + 1));
    sending = false;
    ui.join();

    std::vector<std::string> journal = sockets_.Journal();
    for (SOCKET client = 101; client < 101 + kClients; ++client) {
        auto accepted = IndexOf(journal, "accepted " + std::to_string(client));
        auto closed = IndexOf(journal, "close " + std::to_string(client));
        auto nextAccept = std::find(journal.begin() + accepted + 1, journal.end(), "accept");
        ASSERT_LT(closed, nextAccept - journal.begin()) << "client " << client;
    }
    EXPECT_EQ(sockets_.OpenDescriptors(), 1);  // the listening socket
}

// A send blocked on a client that has stopped reading: the client's end wakes it, and only then
// is the descriptor closed.
TEST_F(FakeServerTest, ClientEndingDuringABlockedSendIsClosedAfterTheSend) {
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("recv 101"));
    sockets_.BlockSends(true);
    int result = 0;
    std::thread ui([&] { result = SendLine("RECORD_P"); });
    ASSERT_TRUE(sockets_.WaitForEntry("send waiting 101"));
    sockets_.CloseClient(101);
    bool woken = sockets_.WaitForEntry("send failed 101");
    sockets_.BlockSends(false);  // lets a send that nothing woke end, so the test can
    ui.join();
    ASSERT_TRUE(woken);
    ASSERT_TRUE(WaitForWaitingLine(2));

    EXPECT_EQ(result, SOCKET_ERROR);
    std::vector<std::string> journal = sockets_.Journal();
    EXPECT_LT(IndexOf(journal, "shutdown 101"), IndexOf(journal, "send failed 101"));
    EXPECT_LT(IndexOf(journal, "send failed 101"), IndexOf(journal, "close 101"));
}

}  // namespace
