// The server against a scripted socket layer: framing, the order of its own lines, accept
// failures, other users, stopping, sending that never waits, and descriptor lifetimes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include "fake_sockets.h"
#include "link/server_state.h"
#include "link_test_support.h"

using ::testing::AnyOf;
using ::testing::Combine;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Values;
using ::testing::ValuesIn;
using Found = platform::PeerUser::Found;

namespace {

FakeSockets* g_fake = nullptr;

// Records the line and notes it in the fake's journal, so its order against the calls shows.
void NoteLine(CVantrelDlg* window, const char* line) {
    g_fake->Note(std::string("line ") + line);
    RecordLine(window, line);
}

// As the command interpreter: "status" is owed a reply, which the test sends as the UI thread.
void NoteAndOweStatus(CVantrelDlg* window, const char* line) {
    if (std::string(line) == "status\n") ExpectReply();
    NoteLine(window, line);
}

void NoteNotice(CVantrelDlg* window, const char* line) {
    g_fake->Note(std::string("notice ") + line);
    RecordLine(window, line);
}

// Where the connect's steps ran among the lines: once the client showed it is no web page.
const std::string kConnected = "(connected)";
void NoteConnected(CVantrelDlg* window) { NoteLine(window, kConnected.c_str()); }

// The lines a client's are handed over as: the connect's steps before the first of them.
std::vector<std::string> Served(const std::vector<std::string>& lines) {
    std::vector<std::string> served;
    if (!lines.empty()) served.push_back(kConnected);
    served.insert(served.end(), lines.begin(), lines.end());
    return served;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& journal, const std::string& entry) {
    return std::find(journal.begin(), journal.end(), entry) - journal.begin();
}

bool Contains(const std::vector<std::string>& journal, const std::string& entry) {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

std::string Repeat(char byte, int times) {
    return std::string(static_cast<std::size_t>(times), byte);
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
        g_portRetryMs = kPortRetryMs;  // a test that shortened it may have ended early
        UseSocketApi(nullptr);
        g_recorder = nullptr;
        EXPECT_THAT(sockets_.Misuses(), IsEmpty());
    }
    int Start(LineHandler handler = NoteLine) {
        return StartServer("127.0.0.1", 17443, nullptr, handler, NoteNotice, NoteConnected);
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

// Each case with the bytes arriving one at a time, in odd pieces, and all at once.
class FramingTest : public FakeServerTest,
                    public ::testing::WithParamInterface<std::tuple<FramingCase, std::size_t>> {};

TEST_P(FramingTest, HandsOverTheLinesOfOneClient) {
    const auto& [framing, piece] = GetParam();
    sockets_.LimitReceives(piece);
    sockets_.QueueClient(framing.bytes, framing.end);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));

    std::vector<std::string> expected{kWaitingLine};
    for (const std::string& line : Served(framing.lines)) expected.push_back(line);
    expected.push_back(kWaitingLine);
    EXPECT_THAT(lines_.Lines(), ElementsAreArray(expected));
}

const FramingCase kFramingCases[] = {
    {"BlankLinesBeforeTheFirst",
     "\r\n \n" + std::string("rec\n"),
     FakeSockets::End::kClose,
     {"\r\n", " \n", "rec\n"}},
    {"BlankLinesAlone", "\n\n", FakeSockets::End::kClose, {"\n", "\n"}},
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

INSTANTIATE_TEST_SUITE_P(Cases, FramingTest,
                         Combine(ValuesIn(kFramingCases), Values(1u, 7u, 4096u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A web request is closed at its first telling line, before that line or any after it (in the
// same piece or later) is handed on; one notice says why.
class WebRequestTest : public FakeServerTest,
                       public ::testing::WithParamInterface<std::tuple<FramingCase, std::size_t>> {
};

TEST_P(WebRequestTest, IsClosedBeforeItsLinesAct) {
    const auto& [web, piece] = GetParam();
    sockets_.LimitReceives(piece);
    sockets_.QueueClient(web.bytes, web.end);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));

    std::vector<std::string> expected{kWaitingLine};
    for (const std::string& line : Served(web.lines)) expected.push_back(line);
    expected.push_back(kWebRequestNotice);
    expected.push_back(kWaitingLine);
    EXPECT_THAT(lines_.Lines(), ElementsAreArray(expected));
}

const FramingCase kWebRequestCases[] = {
    {"PostWithAPlainTextBody",
     "POST / HTTP/1.1\r\nHost: 127.0.0.1:17443\r\nContent-Type: text/plain\r\n\r\n"
     "sethk f1=a+ctrl\nrec\n",
     FakeSockets::End::kStayOpen,
     {}},
    {"Get",
     "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n",
     FakeSockets::End::kStayOpen,
     {}},
    {"TargetLongerThanALine",
     "POST /" + Repeat('a', 300) + " HTTP/1.1\r\nHost: x\r\n\r\nrec\n",
     FakeSockets::End::kStayOpen,
     {}},
    {"HostAfterClientLines", "status\nHost: x\nrec\n", FakeSockets::End::kStayOpen, {"status\n"}},
    // Blank lines before the request line are no client's lines: they go with the request.
    {"AfterBlankLines", "\r\n\nGET / HTTP/1.0\r\n\r\nrec\r\n", FakeSockets::End::kStayOpen, {}},
    {"TabsAndLowerCase", "get\t/\thttp/1.0\r\n\r\nrec\r\n", FakeSockets::End::kStayOpen, {}},
    {"OriginAfterClientLines",
     "rec\norigin: http://example.com\nsethk f1=a+ctrl\n",
     FakeSockets::End::kClose,
     {"rec\n"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WebRequestTest,
                         Combine(ValuesIn(kWebRequestCases), Values(1u, 4096u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A client that sends nothing has shown it is no web page after a quiet moment: the connect's
// steps run then, and its later lines follow them.
TEST_F(FakeServerTest, AQuietClientIsConnectedAfterAMoment) {
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(lines_.WaitForCount(kConnected, 1));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine, kConnected));
    EXPECT_EQ(sockets_.SentTo(101), kGreeting);
}

TEST_F(FakeServerTest, WaitingLineBeforeAcceptAndGreetingBeforeAnyRead) {
    sockets_.QueueClient("x\n");
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));

    std::vector<std::string> journal = sockets_.Journal();
    auto waiting = IndexOf(journal, std::string("line ") + kWaitingLine);
    auto accept = IndexOf(journal, "accept");
    auto login = IndexOf(journal, "send 101 VERSION 1.2\n");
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
    ASSERT_TRUE(sockets_.WaitForEntry("wait 100"));
    std::vector<std::string> journal = sockets_.Journal();
    EXPECT_THAT(std::vector<std::string>(journal.begin(), journal.begin() + 4),
                ElementsAre("socket 100", "setsockopt 100 SO_REUSEADDR", "bind 100 0.0.0.0:17443",
                            "listen 100 10"));
}

// The notices that come before the first waiting line: the port picked, the warning.
struct AnnounceCase {
    const char* name;
    const char* address;
    std::uint16_t port;
    std::vector<std::string> lines;
};

void PrintTo(const AnnounceCase& announce, std::ostream* out) { *out << announce.name; }

class AnnounceTest : public FakeServerTest, public ::testing::WithParamInterface<AnnounceCase> {};

TEST_P(AnnounceTest, NoticesBeforeTheFirstWaitingLine) {
    ASSERT_EQ(StartServer(GetParam().address, GetParam().port, nullptr, NoteLine, NoteNotice), 0);
    ASSERT_TRUE(WaitForWaitingLine(1));
    std::vector<std::string> expected = GetParam().lines;
    expected.push_back(kWaitingLine);
    EXPECT_THAT(lines_.Lines(), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnounceTest,
    Values(AnnounceCase{"LoopbackOnItsPort", "127.0.0.1", 17443, {}},
           AnnounceCase{"OtherLoopbackAddress", "127.0.0.2", 17443, {}},
           AnnounceCase{
               "PortZeroNamesThePortPicked", "127.0.0.1", 0, {"Listening on 127.0.0.1:4711."}},
           AnnounceCase{"EveryAddressWarns",
                        "0.0.0.0",
                        17443,
                        {"Warning: listening on 0.0.0.0:17443: every host that reaches this port "
                         "can bind shortcuts."}},
           AnnounceCase{"BothOnAHostAddressAndPortZero",
                        "192.168.1.5",
                        0,
                        {"Listening on 192.168.1.5:4711.",
                         "Warning: listening on 192.168.1.5:4711: every host that reaches this "
                         "port can bind shortcuts."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeServerTest, TransientAcceptFailuresAreRiddenOut) {
    StderrCapture box;
    sockets_.FailAccepts({ECONNABORTED, EINTR, EAGAIN, EPROTO, ENETDOWN, EHOSTUNREACH, EPERM,
                          EMFILE, ENFILE, ENOBUFS, ENOMEM});
    sockets_.QueueClient("hi\n");
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine, kConnected, "hi\n", kWaitingLine));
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
    EXPECT_EQ(ServerPort(), 0);
    EXPECT_EQ(sockets_.OpenDescriptors(), 0);
    EXPECT_EQ(SendText("lost\n"), 0);
    EXPECT_EQ(StopServer(), 0);
}

TEST_F(FakeServerTest, StopDuringAcceptBackOffEndsThePauseAtOnce) {
    sockets_.FailAccepts(std::vector<int>(50, EMFILE));
    ASSERT_EQ(Start(), 0);
    // After seven failures the pause has grown to its longest, a second; from then on a pause
    // never runs out, so the thread ends in time only if the stop ends the pause.
    ASSERT_TRUE(sockets_.WaitForEntry("accept", 8));
    sockets_.HoldPauses(true);
    EXPECT_TRUE(StopAndJoinWithin(std::chrono::seconds(30), [&] { sockets_.HoldPauses(false); }));
}

// Both loopbacks: each address fails or waits on its own; a system without IPv6 runs on
// 127.0.0.1 alone, with no box and no notice, and an address given alone has no such leeway.
struct LoopbacksCase {
    const char* name;
    const char* listen;
    const char* failing;  // "CALL ADDRESS", or "" for none
    int code;
    std::vector<std::string> notices;  // the link's notices before the first waiting line
    const char* box;                   // the box's first line, or ""
    int started;
    std::uint16_t port = 0;
};

void PrintTo(const LoopbacksCase& c, std::ostream* out) { *out << c.name; }

class LoopbacksTest : public FakeServerTest, public ::testing::WithParamInterface<LoopbacksCase> {};

TEST_P(LoopbacksTest, EachAddressOnItsOwn) {
    const LoopbacksCase& c = GetParam();
    StderrCapture box;
    g_portRetryMs = 1;
    if (*c.failing != '\0') sockets_.FailCall(c.failing, c.code, 1);
    sockets_.HoldPort({true, 0, 65534, "nobody", 321, "nc"});
    ASSERT_EQ(StartServer(c.listen, c.port, nullptr, NoteLine, NoteNotice), c.started);
    // The notices, whether they come before the waiting line or while it waits.
    auto notices = [](std::vector<std::string> lines) {
        std::erase(lines, std::string(kWaitingLine));
        return lines;
    };
    if (c.started == 0) {
        ASSERT_TRUE(WaitForWaitingLine(1));
        lines_.WaitUntil(
            [&](const auto& lines) { return notices(lines).size() >= c.notices.size(); });
    }
    EXPECT_THAT(notices(lines_.Lines()), ElementsAreArray(c.notices));
    EXPECT_EQ(box.Text().substr(0, box.Text().find('\n')), c.box);
}

const std::string kHeldOnIpv6 =
    "The port [::1]:17443 is in use by nc (pid 321) of user nobody (uid 65534): a client that "
    "connects now reaches that program, not Tellgate. Tellgate listens there as soon as it is "
    "free.";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopbacksTest,
    Values(LoopbacksCase{"Both",
                         "localhost",
                         "",
                         0,
                         {"Listening on 127.0.0.1:4711.", "Listening on [::1]:4711."},
                         "",
                         0},
           LoopbacksCase{"NoIpv6Sockets",
                         "localhost",
                         "socket ::1",
                         EAFNOSUPPORT,
                         {"Listening on 127.0.0.1:4711."},
                         "",
                         0},
           LoopbacksCase{"Ipv6OffOnLoopback",
                         "localhost",
                         "bind ::1",
                         EADDRNOTAVAIL,
                         {"Listening on 127.0.0.1:4711."},
                         "",
                         0},
           // The port 127.0.0.1 was given is free on [::1] the next time the system picks.
           LoopbacksCase{"Ipv6LoopbackHeldOnThePortPicked",
                         "localhost",
                         "bind ::1",
                         EADDRINUSE,
                         {"Listening on 127.0.0.1:4711.", "Listening on [::1]:4711."},
                         "",
                         0},
           LoopbacksCase{"Ipv6LoopbackHeld",
                         "localhost",
                         "bind ::1",
                         EADDRINUSE,
                         {kHeldOnIpv6, "Listening on [::1]:17443."},
                         "socketIndication: Call to bind() returned error 98!",
                         0,
                         17443},
           LoopbacksCase{"Ipv6LoopbackFailingOtherwise",
                         "localhost",
                         "bind ::1",
                         EACCES,
                         {"Listening on 127.0.0.1:4711."},
                         "socketIndication: Call to bind() returned error 13!",
                         0},
           LoopbacksCase{"Ipv6AloneWithoutIpv6",
                         "::1",
                         "socket ::1",
                         EAFNOSUPPORT,
                         {},
                         "socketIndication: Call to socket() returned error 97!",
                         -1}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(ServerPort(), 0);
    EXPECT_EQ(SendText("lost\n"), 0);
    EXPECT_EQ(StopServer(), 0);
    EXPECT_EQ(StopServer(), 0);
    EXPECT_THAT(lines_.Lines(), IsEmpty());
    EXPECT_EQ(box.Text(), std::string("socketIndication: ") + GetParam().box + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StartFailureTest,
    Values(StartFailure{"socket", EMFILE, "Call to socket() returned error 24!"},
           StartFailure{"setsockopt", ENOPROTOOPT, "Call to setsockopt() returned error 92!"},
           StartFailure{"bind", EADDRNOTAVAIL, "Call to bind() returned error 99!"},
           StartFailure{"listen", EOPNOTSUPP, "Call to listen() returned error 95!"}),
    [](const auto& info) { return std::string(info.param.call); });

// A port in use: the bind box, then one notice naming its holder however many tries it takes,
// and once it is free the start-up notices and the service as ever.
struct HolderCase {
    const char* name;
    platform::PortHolder holder;
    std::string named;
};

void PrintTo(const HolderCase& holder, std::ostream* out) { *out << holder.name; }

class PortInUseTest : public FakeServerTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(PortInUseTest, NamesItsHolderAndListensOnceFree) {
    StderrCapture box;
    g_portRetryMs = 1;
    sockets_.FailCall("bind", EADDRINUSE, 3);
    sockets_.HoldPort(GetParam().holder);
    sockets_.QueueClient("rec\n");
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));
    const std::string named = "The port 127.0.0.1:17443 is in use by " + GetParam().named +
                              ": a client that connects now reaches that program, not "
                              "Tellgate. Tellgate listens there as soon as it is free.";
    // The box says what the log says, below its own words, and the tries went on while it was up.
    EXPECT_EQ(box.Text(), "socketIndication: Call to bind() returned error 98!\n\n" + named + "\n");
    EXPECT_THAT(lines_.Lines(), ElementsAre(named, "Listening on 127.0.0.1:17443.", kWaitingLine,
                                            kConnected, "rec\n", kWaitingLine));
    std::vector<std::string> journal = sockets_.Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "find holder 127.0.0.1:17443"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "listen 100 10"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, PortInUseTest,
    Values(HolderCase{"ProgramSeen",
                      {true, 0, 65534, "nobody", 321, "nc"},
                      "nc (pid 321) of user nobody (uid 65534)"},
           HolderCase{
               "ProgramHidden", {true, 0, 1001, "ann", 0, ""}, "a program of user ann (uid 1001)"},
           HolderCase{"UserWithoutName", {true, 0, 4242, "", 0, ""}, "a program of user uid 4242"},
           HolderCase{"NoneFound", {false, 0, 0, "", 0, ""}, "another program"},
           HolderCase{"NoDiagnostics",
                      {false, ENOENT, 0, "", 0, ""},
                      "another program (the kernel's socket diagnostics, which would name it, "
                      "do not answer)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeServerTest, AnotherProgramTakingThePortOverIsNamedToo) {
    StderrCapture box;
    g_portRetryMs = 1;
    sockets_.FailCall("bind", EADDRINUSE);
    sockets_.HoldPort({true, 0, 65534, "nobody", 321, "nc"});
    ASSERT_EQ(StartServer("127.0.0.1", 17443, nullptr, NoteLine, NoteNotice), 0);
    auto named = [&](const std::string& program) {
        return lines_.WaitUntil([&](const std::vector<std::string>& lines) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find("in use by " + program + " ") != std::string::npos;
            });
        });
    };
    ASSERT_TRUE(named("nc"));
    sockets_.HoldPort({true, 0, 65534, "nobody", 654, "socat"});
    ASSERT_TRUE(named("socat"));
    sockets_.FailCall("bind", 0, 0);
    ASSERT_TRUE(WaitForWaitingLine(1));
    EXPECT_EQ(lines_.Lines().size(), 4u);  // the two holders, listening, waiting
    EXPECT_EQ(lines_.Lines().back(), kWaitingLine);
}

TEST_F(FakeServerTest, AKernelThatCannotTellUsersIsNamedOnceAtStart) {
    sockets_.FailPeerLookUpCheck(ENOENT);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForWaitingLine(1));
    EXPECT_THAT(lines_.Lines(),
                ElementsAre("The kernel cannot say which user a client runs as: its socket "
                            "diagnostics fail (error 2), so every client of this machine is "
                            "refused. Load them as root with \"modprobe tcp_diag\" (it brings "
                            "inet_diag).",
                            kWaitingLine));
}

// Who may be served: the owner's programs and root's, and other hosts' (the start warned of
// those); any other user, or one that cannot be looked up, is refused before the greeting.
struct PeerCase {
    const char* name;
    platform::PeerUser peer;
    const char* refusal;  // nullptr: served
};

void PrintTo(const PeerCase& peer, std::ostream* out) { *out << peer.name; }

class PeerTest : public FakeServerTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerTest, OnlyTheOwnersClientsAreServed) {
    const PeerCase& peer = GetParam();
    sockets_.QueueClient("first\n", FakeSockets::End::kStayOpen, peer.peer);
    sockets_.QueueClient("owner\n", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(RecordAndGreet), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("lookup 101"));
    if (peer.refusal == nullptr) {
        ASSERT_TRUE(lines_.WaitForCount("first\n", 1));
        // The owner's client, queued behind, waits: said once.
        EXPECT_THAT(
            lines_.Lines(),
            ElementsAre(kWaitingLine, "Another client waits; one client is served at a time.",
                        kConnected, "first\n"));
        EXPECT_EQ(sockets_.SentTo(101), kGreeting);
        return;
    }
    ASSERT_TRUE(lines_.WaitForCount("owner\n", 1));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine, peer.refusal, kConnected, "owner\n"));
    std::vector<std::string> journal = sockets_.Journal();
    EXPECT_FALSE(Contains(journal, "recv 101"));
    EXPECT_LT(IndexOf(journal, "close 101"), IndexOf(journal, "accepted 102"));
    EXPECT_EQ(sockets_.SentTo(101), "");
    EXPECT_EQ(sockets_.SentTo(102), kGreeting);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerTest,
    Values(PeerCase{"Owner", {Found::kUser, FakeSockets::kOwnUser, 0}, nullptr},
           PeerCase{"Root", {Found::kUser, 0, 0}, nullptr},
           PeerCase{"OtherHost", {Found::kRemote, 0, 0}, nullptr},
           PeerCase{"OtherUser",
                    {Found::kUser, 65534, 0},
                    "Refused a client of another user (uid 65534)."},
           PeerCase{"UserOneAboveTheOwner",
                    {Found::kUser, FakeSockets::kOwnUser + 1, 0},
                    "Refused a client of another user (uid 1001)."},
           PeerCase{"ClosedBeforeTheCheck",
                    {Found::kGone, 0, 0},
                    "Refused a client: it closed before its user could be checked."},
           PeerCase{"NoDiagnostics",
                    {Found::kNoDiagnostics, 0, ENOENT},
                    "Refused a client: the kernel cannot say which user it runs as (socket "
                    "diagnostics error 2)."},
           PeerCase{"LookupFailed",
                    {Found::kUnknown, 0, EPROTO},
                    "Refused a client: its user could not be looked up (error 71)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeServerTest, StopBeforeAnyClientEndsTheThreadQuietly) {
    StderrCapture box;
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 100"));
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
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101"));
    EXPECT_EQ(StopServer(), 0);
    JoinServer();
    // The connect's steps ran if the client was quiet long enough before the stop.
    EXPECT_THAT(lines_.Lines(),
                AnyOf(ElementsAre(kWaitingLine), ElementsAre(kWaitingLine, kConnected)));
    EXPECT_TRUE(Contains(sockets_.Journal(), "close 101"));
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
    EXPECT_TRUE(StopAndJoinWithin(std::chrono::seconds(30), [&] { sockets_.CloseClient(101); }));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine));
    EXPECT_EQ(sockets_.OpenDescriptors(), 0);
}

TEST_F(FakeServerTest, SendTextWithoutClientOrTextSendsNothing) {
    EXPECT_EQ(SendText(kConnectedReply), 0);  // not started
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 100"));
    EXPECT_EQ(SendText(kNoneReply), 0);  // waiting for a client
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101"));
    EXPECT_EQ(SendText(""), 0);
    auto journal = sockets_.Journal();
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& e) { return e.rfind("send", 0) == 0; }),
              1);  // the server's greeting
    EXPECT_EQ(sockets_.SentTo(101), kGreeting);
}

// What the socket does not take at once waits, in order, and the server thread sends it once the
// socket has room; the sender never waits.
TEST_F(FakeServerTest, WhatTheSocketCannotTakeGoesOutLaterInOrder) {
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101"));

    const std::string greeted = kGreeting;  // by the server, at the accept
    sockets_.LimitSends(3);
    EXPECT_EQ(SendText(kGreeting), 12);
    EXPECT_EQ(sockets_.SentTo(101), greeted + kGreeting);  // piece by piece, within the call
    sockets_.BlockSends(true);
    EXPECT_EQ(SendLine("RECORD_P"), 9);
    EXPECT_EQ(SendLine(Repeat('x', 70).c_str()), 71);  // past the line buffer: still whole
    EXPECT_EQ(SendText(kConnectedReply), 10);
    EXPECT_EQ(sockets_.SentTo(101), greeted + kGreeting);
    sockets_.BlockSends(false);
    ASSERT_TRUE(sockets_.WaitForEntry("send 101 ed\n"));
    EXPECT_EQ(sockets_.SentTo(101),
              greeted + kGreeting + "RECORD_P\n" + Repeat('x', 70) + "\n" + kConnectedReply);
}

// A client whose socket and buffer are full has stopped reading: the text that does not fit is
// not queued, not a byte of it, and the client is dropped with one notice.
TEST_F(FakeServerTest, AClientThatStopsReadingIsDroppedOnceItsBufferIsFull) {
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101"));
    sockets_.BlockSends(true);
    const std::string line = Repeat('y', 99);  // 100 bytes with its line feed
    std::size_t queued = 0;
    int result;
    while ((result = SendLine(line.c_str())) == 100) queued += 100;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(queued, kOutgoingLimit / 100 * 100);
    EXPECT_LE(SendLine("RECORD_P"), 0);  // being dropped, or gone: nothing more is queued for it

    ASSERT_TRUE(WaitForWaitingLine(2));
    EXPECT_THAT(lines_.Lines(),
                AnyOf(ElementsAre(kWaitingLine, kDroppedNotice, kWaitingLine),
                      ElementsAre(kWaitingLine, kConnected, kDroppedNotice, kWaitingLine)));
    EXPECT_EQ(sockets_.SentTo(101), kGreeting);
    EXPECT_EQ(SendLine("RECORD_P"), 0);  // no client now

    // The next client gets only what is sent once it is there.
    sockets_.BlockSends(false);
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 102"));
    EXPECT_EQ(SendLine("F1_P"), 5);
    EXPECT_EQ(sockets_.SentTo(102), std::string(kGreeting) + "F1_P\n");
    EXPECT_EQ(lines_.Count(kDroppedNotice), 1);
}

// A text longer than the whole buffer can never go out whole: the client is dropped, not torn.
TEST_F(FakeServerTest, ATextLargerThanTheBufferDropsTheClient) {
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101"));
    EXPECT_EQ(SendText(Repeat('z', kOutgoingLimit + 1).c_str()), -1);
    ASSERT_TRUE(WaitForWaitingLine(2));
    EXPECT_EQ(sockets_.SentTo(101), kGreeting);
    EXPECT_EQ(lines_.Count(kDroppedNotice), 1);
}

// A send that fails has found the connection ended: the client goes, without the notice.
TEST_F(FakeServerTest, AFailedSendEndsTheClient) {
    sockets_.QueueClient("", FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101"));
    sockets_.FailSends(ECONNRESET);
    EXPECT_EQ(SendText(kGreeting), -1);
    sockets_.FailSends(0);
    ASSERT_TRUE(WaitForWaitingLine(2));
    EXPECT_EQ(SendText(kNoneReply), 0);
    EXPECT_EQ(lines_.Count(kDroppedNotice), 0);
}

// "status" then the end of the client's sending side: the client is kept until the reply that the
// UI thread sends later has gone out, and only then closed.
TEST_F(FakeServerTest, AHalfClosedClientIsKeptUntilItsOwedReplyHasGoneOut) {
    sockets_.LimitReceives(4096);
    sockets_.QueueClient("status\n", FakeSockets::End::kClose);
    ASSERT_EQ(Start(NoteAndOweStatus), 0);
    // The line, then the end, were read, and the thread waits again: for the reply.
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101", 3));
    EXPECT_FALSE(Contains(sockets_.Journal(), "close 101"));

    sockets_.BlockSends(true);
    EXPECT_EQ(SendReply(kConnectedReply), 10);
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101", 4));
    EXPECT_FALSE(Contains(sockets_.Journal(), "close 101"));  // the reply waits in the buffer
    sockets_.BlockSends(false);
    ASSERT_TRUE(sockets_.WaitForEntry("close 101"));
    EXPECT_EQ(sockets_.SentTo(101), std::string(kGreeting) + kConnectedReply);
    ASSERT_TRUE(WaitForWaitingLine(2));
    EXPECT_THAT(lines_.Lines(), ElementsAre(kWaitingLine, kConnected, "status\n", kWaitingLine));
}

// A reply still owed to a client that has gone is dropped: the next client gets only the replies
// to its own requests, and those of a detection pass that nobody asked for.
TEST_F(FakeServerTest, AReplyOwedToAClientThatHasGoneNeverReachesTheNext) {
    sockets_.LimitReceives(4096);
    sockets_.QueueClient("status\nstatus\n", FakeSockets::End::kReset);
    ASSERT_EQ(Start(NoteAndOweStatus), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));
    sockets_.QueueClient("status\n", FakeSockets::End::kStayOpen);
    ASSERT_TRUE(lines_.WaitForCount("status\n", 3));

    EXPECT_EQ(SendReply(kConnectedReply), 0);  // the two owed to the first client
    EXPECT_EQ(SendReply(kConnectedReply), 0);
    EXPECT_EQ(SendReply(kNoneReply), 5);        // the second client's own
    EXPECT_EQ(SendReply(kConnectedReply), 10);  // nobody's: a pass from the menu
    EXPECT_EQ(sockets_.SentTo(101), kGreeting);
    EXPECT_EQ(sockets_.SentTo(102), std::string(kGreeting) + kNoneReply + kConnectedReply);
}

// A client that floods requests is read only as fast as the UI thread answers them, so that the
// UI thread's queue stays short; a reply that never comes holds its lines up for a pause only.
TEST_F(FakeServerTest, AClientsLinesWaitWhileTooManyOfItsRequestsAreUnanswered) {
    sockets_.LimitReceives(7);  // one "status" line for each receive
    std::string requests;
    for (int i = 0; i < kMostRepliesOwed + 8; ++i) requests += "status\n";
    sockets_.QueueClient(requests, FakeSockets::End::kStayOpen);
    ASSERT_EQ(Start(NoteAndOweStatus), 0);
    ASSERT_TRUE(lines_.WaitForCount("status\n", kMostRepliesOwed));
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101", kMostRepliesOwed + 1));
    EXPECT_EQ(lines_.Count("status\n"), kMostRepliesOwed);

    EXPECT_EQ(SendReply(kConnectedReply), 10);
    ASSERT_TRUE(lines_.WaitForCount("status\n", kMostRepliesOwed + 1));
    ASSERT_TRUE(sockets_.WaitForEntry("wait 101", kMostRepliesOwed + 3));
    EXPECT_EQ(lines_.Count("status\n"), kMostRepliesOwed + 1);

    // No more replies: after the pause the rest is read all the same.
    EXPECT_TRUE(lines_.WaitForCount("status\n", kMostRepliesOwed + 8));
}

TEST_F(FakeServerTest, AHalfClosedClientOwedNothingIsClosedAtOnce) {
    sockets_.QueueClient("rec\n", FakeSockets::End::kClose);
    ASSERT_EQ(Start(NoteAndOweStatus), 0);
    ASSERT_TRUE(WaitForWaitingLine(2));
    EXPECT_TRUE(Contains(sockets_.Journal(), "close 101"));
}

// Clients come and go while the UI thread sends without a pause: each ended client's descriptor
// is closed before the next accept, no send ever names a descriptor after its close, and the
// sender never keeps the server thread from its clients.
TEST_F(FakeServerTest, EndedClientsAreClosedAtOnceAndNeverUsedAgain) {
    constexpr int kClients = 1000;
    for (int i = 0; i < kClients; ++i) sockets_.QueueClient("line\n");
    ASSERT_EQ(Start(), 0);
    bool served;
    {
        // Stopped and joined however the wait ends, so no assertion leaves it running.
        std::jthread ui([](std::stop_token stop) {
            while (!stop.stop_requested()) SendLine("RECORD_P");
        });
        served = WaitForWaitingLine(kClients + 1);
    }
    ASSERT_TRUE(served) << lines_.Count(kWaitingLine) - 1 << " of " << kClients << " served";

    // Where each client was accepted and closed, and where the next accept after it began.
    std::map<std::string, std::size_t> firstAt;
    std::vector<std::size_t> accepts;
    std::vector<std::string> journal = sockets_.Journal();
    for (std::size_t i = 0; i < journal.size(); ++i) {
        firstAt.emplace(journal[i], i);
        if (journal[i] == "accept") accepts.push_back(i);
    }
    for (SOCKET client = 101; client < 101 + kClients; ++client) {
        std::size_t accepted = firstAt.at("accepted " + std::to_string(client));
        auto closed = firstAt.find("close " + std::to_string(client));
        ASSERT_NE(closed, firstAt.end()) << "client " << client;
        auto nextAccept = std::upper_bound(accepts.begin(), accepts.end(), accepted);
        ASSERT_TRUE(nextAccept == accepts.end() || closed->second < *nextAccept)
            << "client " << client;
    }
    EXPECT_EQ(sockets_.OpenDescriptors(), 1);  // the listening socket
}

}  // namespace
