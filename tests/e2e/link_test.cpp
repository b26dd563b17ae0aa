// The client link through the real binary: shutdown with a client connected, a port already
// taken, the address it listens on (IPv4, IPv6, loopback names), clients that stop reading or flood
// it, other users' clients, and clients that close their sending side.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/net_address.h"
#include "tellgate_process.h"

using e2e::Client;
using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

std::vector<std::string> LastLines(const std::vector<std::string>& lines, size_t n) {
    return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
}

void ExpectDeviceShutDownLast(const Tellgate& tellgate) {
    EXPECT_THAT(LastLines(tellgate.Trace(), 3),
                ElementsAre(StartsWith("MCI_DICT_SET_LED id=1 flags=0x00010000 block={0,1}"),
                            StartsWith("MCI_DICT_DEACTIVATE id=1"), StartsWith("MCI_CLOSE id=1")));
}

// Connects to address:port and closes again; 0, or the connect's error.
int ConnectError(const std::string& address, std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &server.sin_addr);
    int error = connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 ? 0 : errno;
    close(fd);
    return error;
}

TEST(ClientLink, SigtermWithAnIdleClientEndsPromptlyAndTheClientSeesTheEnd) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    ASSERT_TRUE(tellgate.Log().WaitFor("Tonvexa connected."));

    EXPECT_EQ(tellgate.Terminate(), 0);
    ExpectDeviceShutDownLast(tellgate);
    EXPECT_EQ(client.ReadLine(1s), std::nullopt);
    EXPECT_THAT(tellgate.Errors().Lines(), IsEmpty());
}

// Another program on the port would receive the client's lines: the bind box as ever, then the
// log names that program, the device works meanwhile, and Tellgate greets on the port once it is
// free.
TEST(ClientLink, APortAlreadyTakenIsNamedAndTakenOnceFree) {
    std::uint16_t port = 0;
    int holder = testing_support::ListenOnLoopback(&port);
    ASSERT_GE(holder, 0);
    const std::string where = "127.0.0.1:" + std::to_string(port);

    Tellgate tellgate({"--listen", "127.0.0.1"}, port);
    std::string program;
    std::getline(std::ifstream("/proc/self/comm"), program);
    auto named = tellgate.Log().WaitForPrefix("The port " + where + " is in use by ");
    ASSERT_TRUE(named);
    EXPECT_THAT(*named, testing::HasSubstr(program + " (pid " + std::to_string(getpid()) + ")"));
    // The box on standard error says the error alone: the log says the rest, not twice.
    EXPECT_TRUE(tellgate.Errors().WaitFor("socketIndication: Call to bind() returned error " +
                                          std::to_string(EADDRINUSE) + "!"));
    EXPECT_EQ(tellgate.Cli({"sim", "press", "record"}).status, 0);
    EXPECT_TRUE(tellgate.Log().WaitFor("MIC => RECORD_P"));
    // Listening nowhere yet, a second start names the port it runs with.
    EXPECT_THAT(tellgate.Cli({"--headless", "--port", "17600"}).err,
                testing::HasSubstr("not applied: --port 17600 (it runs with " +
                                   std::to_string(port) + ");"));

    close(holder);
    EXPECT_TRUE(tellgate.Log().WaitFor("Listening on " + where + "."));
    Client client(port);
    EXPECT_EQ(client.ReadLine(), "VERSION 1.2");
    EXPECT_EQ(tellgate.Terminate(), 0);
    ExpectDeviceShutDownLast(tellgate);
    EXPECT_EQ(tellgate.Errors().Lines().size(), 1u);
}

TEST(ClientLink, OtherAddressesReachItOnlyWhenListenSaysSo) {
    std::string other = testing_support::NonLoopbackAddress();
    if (other.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
    {
        Tellgate tellgate;
        ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
        EXPECT_EQ(ConnectError(other, tellgate.Port()), ECONNREFUSED);
        EXPECT_EQ(ConnectError("127.0.0.1", tellgate.Port()), 0);
    }
    Tellgate everywhere({"--listen", "0.0.0.0"});
    ASSERT_TRUE(everywhere.Log().WaitFor("----- Waiting for client to connect."));
    EXPECT_EQ(ConnectError(other, everywhere.Port()), 0);
}

const std::string kWaiting = "----- Waiting for client to connect.";

// A sanitizer keeps freed memory aside for a while, so resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryCounts = false;
#else
constexpr bool kResidentMemoryCounts = true;
#endif

size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(ClientLink, ListeningBeyondLoopbackWarnsOnceAfterTheStartUpLines) {
    Tellgate everywhere({"--listen", "0.0.0.0"});
    ASSERT_TRUE(everywhere.Log().WaitFor(kWaiting));
    std::string port = std::to_string(everywhere.Port());
    auto lines = everywhere.Log().Lines();
    auto warning = std::find(lines.begin(), lines.end(),
                             "Warning: listening on 0.0.0.0:" + port +
                                 ": every host that reaches this port can bind shortcuts.");
    ASSERT_NE(warning, lines.end());
    EXPECT_EQ(*(warning - 1), "Listening on 0.0.0.0:" + port + ".");
    EXPECT_EQ(*(warning + 1), kWaiting);
    EXPECT_EQ(CountStartingWith(lines, "Warning:"), 1u);

    Tellgate loopback;
    ASSERT_TRUE(loopback.Log().WaitFor(kWaiting));
    EXPECT_EQ(CountStartingWith(loopback.Log().Lines(), "Warning:"), 0u);
}

const std::string kDropped = "Dropped the client: it stopped reading.";

// A client that never reads, with a small window, so that it holds little of what is sent to it
// and Tellgate's send buffer for it stays small.
class StuckClient {
  public:
    explicit StuckClient(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        testing_support::AnnounceSmallWindow(fd_);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~StuckClient() {
        if (fd_ >= 0) close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    void Send(const std::string& bytes) {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Sends what the socket takes within 50 ms; false once the connection has ended.
    bool SendSome(const std::string& bytes) {
        pollfd room{fd_, POLLOUT, 0};
        if (poll(&room, 1, 50) <= 0) return true;
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 ||
               errno == EAGAIN;
    }
    std::uint16_t LocalPort() const {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        return ntohs(local.sin_port);
    }
    // Bytes that arrived and wait unread.
    int Unread() const {
        int waiting = 0;
        ioctl(fd_, FIONREAD, &waiting);
        return waiting;
    }

  private:
    int fd_ = -1;
};

// Bytes in the kernel's send queue of Tellgate's socket for the connection from this client
// port, as /proc shows it; -1 when there is no such connection.
long SendQueue(std::uint16_t tellgatePort, std::uint16_t clientPort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned localPort = 0, remotePort = 0;
        unsigned long sendQueue = 0;
        if (std::sscanf(line.c_str(), "%*s %*x:%x %*x:%x %*x %lx", &localPort, &remotePort,
                        &sendQueue) == 3 &&
            localPort == tellgatePort && remotePort == clientPort)
            return static_cast<long>(sendQueue);
    }
    return -1;
}

long ResidentKb(const Tellgate& tellgate) {
    std::ifstream status("/proc/" + std::to_string(tellgate.Pid()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Sends `count` times the request over one connection of the control channel, as fast as it goes,
// and reads the replies; false when it could not.
bool Requests(const Tellgate& tellgate, const std::string& request, int count) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = tellgate.RuntimeDir() + "/tellgate.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    std::string batch;
    for (int i = 0; i < count; ++i) batch += request + "\n";
    for (size_t done = 0; ok && done < batch.size();) {
        ssize_t sent = send(fd, batch.data() + done, batch.size() - done, MSG_NOSIGNAL);
        ok = sent > 0;
        done += ok ? static_cast<size_t>(sent) : 0;
    }
    for (int replies = 0; ok && replies < count;) {
        pollfd readable{fd, POLLIN, 0};
        char chunk[4096];
        ssize_t got = poll(&readable, 1, 10000) == 1 ? recv(fd, chunk, sizeof chunk, 0) : -1;
        ok = got > 0;
        for (ssize_t i = 0; i < got; ++i) replies += chunk[i] == '\n';
    }
    close(fd);
    return ok;
}

// One batch of button events, then a stop press as its marker: returns once the log shows the
// marker, so that every event of the batch has been handled.
bool EventBatch(Tellgate& tellgate, int events) {
    size_t from = tellgate.Log().Count();
    return Requests(tellgate, "sim press record", events) &&
           Requests(tellgate, "sim press stop", 1) &&
           tellgate.Log().WaitFor("MIC => STOP_P", from).has_value();
}

bool Logged(Tellgate& tellgate, const std::string& line, size_t from = 0) {
    return tellgate.Log().WaitFor(line, from, 0ms).has_value();
}

// What the client link does with a client that never reads, while events stream to it.
TEST(StuckClient, EventsFillItsBuffersTellgateRunsOnDropsItAndServesTheNext) {
    constexpr int kBatch = 2000;
    constexpr int kMostBatches = 1000;
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor(kWaiting));
    StuckClient stuck(tellgate.Port());
    ASSERT_TRUE(stuck.Connected());
    ASSERT_TRUE(tellgate.Log().WaitFor("Tonvexa connected."));
    long residentBefore = ResidentKb(tellgate);

    // Until the socket's buffers are full: Tellgate's send queue for the client, which the system
    // lets grow to some megabytes, stops growing.
    long queued = 0;
    int batches = 0;
    for (long last = -2; batches < kMostBatches; ++batches) {
        ASSERT_TRUE(EventBatch(tellgate, kBatch));
        queued = SendQueue(tellgate.Port(), stuck.LocalPort());
        if (queued > 0 && queued == last && stuck.Unread() > 0) break;
        last = queued;
    }
    ASSERT_LT(batches, kMostBatches) << "the socket's buffers never filled";
    ASSERT_FALSE(Logged(tellgate, kDropped)) << "dropped before its buffers were full";

    // Meanwhile a lamp command, a client line and a shortcut take effect.
    size_t from = tellgate.Log().Count();
    stuck.Send("rec\nhello\nsethk f1=a+ctrl\n");
    EXPECT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "7 LED_REC\n";
    }));
    EXPECT_TRUE(tellgate.Log().WaitFor("hello\\n", from));
    ASSERT_TRUE(tellgate.Log().WaitFor("Accepted hot key.", from));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
    EXPECT_TRUE(e2e::Eventually([&] { return tellgate.KeyRecord().size() == 4u; }));
    ASSERT_FALSE(Logged(tellgate, kDropped)) << "dropped before the checks were done";

    // More, until the client is dropped.
    long peakKb = residentBefore;
    int more = 0;
    for (; more < kMostBatches && !Logged(tellgate, kDropped); ++more) {
        ASSERT_TRUE(EventBatch(tellgate, kBatch));
        peakKb = std::max(peakKb, ResidentKb(tellgate));
    }
    ASSERT_TRUE(Logged(tellgate, kDropped));
    auto lines = tellgate.Log().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kDropped), 1);

    // The next client is greeted and gets only what arose once it was there.
    Client next(tellgate.Port());
    ASSERT_EQ(next.ReadLine(), "VERSION 1.2");
    ASSERT_EQ(tellgate.Cli({"sim", "press", "play"}).status, 0);
    EXPECT_EQ(next.ReadLine(), "PLAY_P");

    long residentAfter = ResidentKb(tellgate);
    peakKb = std::max(peakKb, residentAfter);
    std::cout << "stuck client: buffers full after " << batches * (kBatch + 1)
              << " events (Tellgate's send queue " << queued << " bytes, " << stuck.Unread()
              << " unread at the client); dropped after " << more * (kBatch + 1) << " more; VmRSS "
              << residentBefore << " kB before, peak " << peakKb << " kB, " << residentAfter
              << " kB after\n";
    if (kResidentMemoryCounts) {
        EXPECT_LT(peakKb - residentBefore, 5 * 1024);
    }

    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(tellgate.Terminate(), 0);
    std::cout << "SIGTERM to exit: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - asked)
                     .count()
              << " ms\n";
    ExpectDeviceShutDownLast(tellgate);
}

// A lone client that floods "status" and never reads its replies.
TEST(StuckClient, AStatusFloodWithoutReadingLeavesTellgateServingAndIsDropped) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor(kWaiting));
    StuckClient flooder(tellgate.Port());
    ASSERT_TRUE(flooder.Connected());
    ASSERT_TRUE(tellgate.Log().WaitFor("Tonvexa connected."));
    flooder.Send("sethk f1=a+ctrl\n");
    ASSERT_TRUE(tellgate.Log().WaitFor("Accepted hot key."));
    long residentBefore = ResidentKb(tellgate);

    std::atomic<long> peakKb{residentBefore};
    std::string requests;
    for (int i = 0; i < 1000; ++i) requests += "status\n";
    // Stopped and joined however the test ends, an assertion on the way included.
    std::jthread flood([&](std::stop_token stop) {
        while (!stop.stop_requested() && flooder.SendSome(requests))
            peakKb = std::max(peakKb.load(), ResidentKb(tellgate));
    });
    // Until the socket's buffers toward the client are full.
    long last = -2;
    bool full = e2e::Eventually(
        [&] {
            long queued = SendQueue(tellgate.Port(), flooder.LocalPort());
            bool same = queued > 0 && queued == last && flooder.Unread() > 0;
            last = queued;
            std::this_thread::sleep_for(20ms);
            return same || Logged(tellgate, kDropped);
        },
        60s);
    EXPECT_TRUE(full) << "the socket's buffers never filled";

    // Meanwhile a lamp command, a device event in the log and a shortcut take effect.
    size_t from = tellgate.Log().Count();
    EXPECT_EQ(tellgate.Cli({"send-command", "ID_LED_REC"}).status, 0);
    EXPECT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "7 LED_REC\n";
    }));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "record"}).status, 0);
    EXPECT_TRUE(tellgate.Log().WaitFor("MIC => RECORD_P", from));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
    EXPECT_TRUE(e2e::Eventually([&] { return tellgate.KeyRecord().size() == 4u; }));
    bool droppedDuringChecks = Logged(tellgate, kDropped);

    EXPECT_TRUE(tellgate.Log().WaitFor(kDropped, 0, 90s));
    flood.request_stop();
    flood.join();
    auto lines = tellgate.Log().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kDropped), 1);

    Client next(tellgate.Port());
    ASSERT_EQ(next.ReadLine(), "VERSION 1.2");
    next.Send("status\n");
    EXPECT_EQ(next.ReadLine(), "connected");

    long residentAfter = ResidentKb(tellgate);
    std::cout << "status flood: VmRSS " << residentBefore << " kB before, peak " << peakKb
              << " kB, " << residentAfter << " kB after; "
              << (droppedDuringChecks ? "dropped before" : "still connected after")
              << " the lamp, log and shortcut checks\n";
    if (kResidentMemoryCounts) {
        EXPECT_LT(std::max(peakKb.load(), residentAfter) - residentBefore, 5 * 1024);
    }
    EXPECT_EQ(tellgate.Terminate(), 0);
    ExpectDeviceShutDownLast(tellgate);
}

// Runs a shell command line; its standard output.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, got);
        pclose(pipe);
    }
    return out;
}

bool HaveNetcat() { return Shell("command -v nc").size() > 0; }

TEST(OtherUsers, AClientOfAnotherUserIsRefusedBeforeTheGreetingTheOwnersIsServed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a client as nobody";
    if (!HaveNetcat()) GTEST_SKIP() << "needs nc (netcat-openbsd, see scripts/setup.sh)";
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor(kWaiting));
    std::string port = std::to_string(tellgate.Port());
    std::string theirs = Shell(
        "printf 'sethk f1=t+ctrl+alt\\nstatus\\n' | timeout 10 setpriv "
        "--reuid=nobody --regid=nogroup --clear-groups nc -N 127.0.0.1 " +
        port);
    EXPECT_EQ(theirs, "");
    EXPECT_TRUE(tellgate.Log().WaitFor("Refused a client of another user (uid 65534)."));

    Client owner(tellgate.Port());
    EXPECT_EQ(owner.ReadLine(), "VERSION 1.2");
    owner.Send("status\n");
    EXPECT_EQ(owner.ReadLine(), "connected");
    // The log reaches standard output after the loop's turn, so it may trail the client's lines.
    EXPECT_TRUE(tellgate.Log().WaitFor("Tonvexa connected."));
    auto lines = tellgate.Log().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Accepted hot key."), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tonvexa connected."), 1);
}

// Reads from the socket until a line has come, the end, or five seconds; what came.
std::string ReadLineFrom(int fd) {
    std::string got;
    char chunk[256];
    pollfd readable{fd, POLLIN, 0};
    ssize_t n = 0;
    while (got.find('\n') == std::string::npos && poll(&readable, 1, 5000) == 1 &&
           (n = recv(fd, chunk, sizeof chunk, 0)) > 0)
        got.append(chunk, static_cast<size_t>(n));
    return got;
}

// Connects to address:port (IPv4 or IPv6) and reads what comes until a line, the end or the bound.
std::string ConnectAndRead(const std::string& address, std::uint16_t port) {
    const int family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    int fd = testing_support::ConnectFrom(family, address.c_str(), port);
    if (fd < 0) return "";
    std::string got = ReadLineFrom(fd);
    close(fd);
    return got;
}

// --listen takes IPv6 loopback and the loopback names; the owner's client is served there, and
// another user's is refused as on 127.0.0.1.
TEST(ListenOption, Ipv6LoopbackAndLoopbackNamesServeTheOwnerAndRefuseOthers) {
    if (!testing_support::HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    const std::pair<const char*, const char*> cases[] = {
        {"::1", "::1"}, {"localhost", "127.0.0.1"}, {"ip6-localhost", "::1"}};
    for (auto [given, address] : cases) {
        Tellgate tellgate({"--listen", given});
        ASSERT_TRUE(tellgate.Log().WaitFor(kWaiting)) << given;
        const std::string bracketed =
            std::strchr(address, ':') ? "[" + std::string(address) + "]" : std::string(address);
        EXPECT_TRUE(tellgate.Log().WaitFor("Listening on " + bracketed + ":" +
                                           std::to_string(tellgate.Port()) + "."))
            << given;
        EXPECT_EQ(CountStartingWith(tellgate.Log().Lines(), "Warning:"), 0u) << given;
        EXPECT_EQ(ConnectAndRead(address, tellgate.Port()), "VERSION 1.2\n") << given;
        if (geteuid() == 0 && HaveNetcat()) {
            std::string theirs = Shell(
                "printf 'rec\\n' | timeout 10 setpriv --reuid=nobody "
                "--regid=nogroup --clear-groups nc -N " +
                std::string(address) + " " + std::to_string(tellgate.Port()));
            EXPECT_EQ(theirs, "") << given;
            EXPECT_TRUE(tellgate.Log().WaitFor("Refused a client of another user (uid 65534)."))
                << given;
        }
        EXPECT_EQ(tellgate.Terminate(), 0);
    }
}

TEST(ListenOption, AnythingButAnAddressOrALoopbackNameIsRefused) {
    for (const char* bad : {"example.com", "127.1", "[::1]", "localhost:17443", ""}) {
        Tellgate tellgate({"--listen", bad});
        EXPECT_EQ(tellgate.WaitForExit(), 2) << bad;
        ASSERT_TRUE(tellgate.Errors().WaitForEnd());
        EXPECT_THAT(tellgate.Errors().Lines(),
                    testing::Contains(testing::HasSubstr("not an IPv4 or IPv6 address, nor "
                                                         "localhost")))
            << bad;
    }
}

// A program of another user binds its socket to one of the machine's own addresses, connects to
// loopback and resets at once, so that its socket may have gone before its user is looked up:
// never is such a client greeted. (Which way each reset falls is a race; LocalPeerTest shows the
// decision for each kind of address.)
TEST(OtherUsers, AResetClientFromAHostAddressIsNeverServed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a client as nobody";
    std::string host = testing_support::NonLoopbackAddress();
    if (host.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
    constexpr int kTries = 100;
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor(kWaiting));
    const std::uint16_t port = tellgate.Port();
    pid_t child = fork();
    if (child == 0) {
        // Only system calls here: the child of a threaded process.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &from.sin_addr);
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < kTries; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) _exit(4);
            (void)!connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            close(fd);
        }
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    // A client of the owner after them all: once it is greeted, each of them has been handled.
    Client owner(port);
    ASSERT_EQ(owner.ReadLine(), "VERSION 1.2");
    ASSERT_TRUE(tellgate.Log().WaitFor("Tonvexa connected."));
    auto lines = tellgate.Log().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tonvexa connected."), 1);
    size_t gone = std::count(lines.begin(), lines.end(),
                             "Refused a client: it closed before its user could be checked.");
    size_t theirs =
        std::count(lines.begin(), lines.end(), "Refused a client of another user (uid 65534).");
    std::cout << kTries << " resets from " << host << ": " << theirs << " refused as nobody's, "
              << gone << " as gone before the check, " << kTries - theirs - gone
              << " before they were accepted\n";
}

// A client that sends "status" and closes its sending side gets the greeting and the reply, which
// the UI thread sends after the detection pass, before its connection is closed.
TEST(HalfClose, StatusThenTheEndOfSendingGetsTheGreetingAndTheReplyEveryTime) {
    if (!HaveNetcat()) GTEST_SKIP() << "needs nc (netcat-openbsd, see scripts/setup.sh)";
    constexpr int kRuns = 50;
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor(kWaiting));
    std::string command =
        "printf 'status\\n' | timeout 10 nc -N 127.0.0.1 " + std::to_string(tellgate.Port());
    int whole = 0;
    for (int run = 0; run < kRuns; ++run) {
        std::string out = Shell(command);
        EXPECT_EQ(out, "VERSION 1.2\nconnected\n") << "run " << run;
        whole += out == "VERSION 1.2\nconnected\n";
    }
    std::cout << whole << " of " << kRuns << " half-closed clients got greeting and reply\n";
    EXPECT_EQ(tellgate.Terminate(), 0);
}

// The three kinds of client socket, against the default start: a plain IPv4 one, a dual-stack
// IPv6 one reaching 127.0.0.1 through its mapped address (as Java's and many runtimes' are), and
// an IPv6 one on ::1. The owner's is served on each; another user's is refused on each.
struct SocketKind {
    const char* name;
    int family;
    const char* address;
};

TEST(SocketKinds, EachKindOfClientIsServedAsTheOwnersAndRefusedAsAnotherUsers) {
    const bool ipv6 = testing_support::HaveIpv6Loopback();
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor(kWaiting));
    const std::uint16_t port = tellgate.Port();
    const SocketKind kinds[] = {{"AF_INET to 127.0.0.1", AF_INET, "127.0.0.1"},
                                {"AF_INET6 to ::ffff:127.0.0.1", AF_INET6, "::ffff:127.0.0.1"},
                                {"AF_INET6 to ::1", AF_INET6, "::1"}};
    int served = 0;
    for (const SocketKind& kind : kinds) {
        if (kind.family == AF_INET6 && !ipv6) continue;
        size_t from = tellgate.Log().Count();
        int fd = testing_support::ConnectFrom(kind.family, kind.address, port);
        ASSERT_GE(fd, 0) << kind.name;
        EXPECT_EQ(ReadLineFrom(fd), "VERSION 1.2\n") << kind.name;
        ASSERT_EQ(send(fd, "status\r\n", 8, MSG_NOSIGNAL), 8);
        EXPECT_EQ(ReadLineFrom(fd), "connected\n") << kind.name;
        EXPECT_TRUE(tellgate.Log().WaitFor("Tonvexa connected.", from)) << kind.name;
        close(fd);
        ++served;

        if (geteuid() != 0) continue;
        // Another user's client of the same kind: closed before its greeting.
        from = tellgate.Log().Count();
        int theirs[2];
        ASSERT_EQ(pipe(theirs), 0);
        pid_t child = fork();
        if (child == 0) {
            close(theirs[0]);
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(3);
            int socket = testing_support::ConnectFrom(kind.family, kind.address, port);
            if (socket < 0) _exit(4);
            (void)!send(socket, "rec\n", 4, MSG_NOSIGNAL);
            std::string got = ReadLineFrom(socket);
            (void)!write(theirs[1], got.data(), got.size());
            _exit(0);
        }
        close(theirs[1]);
        char got[64];
        ssize_t n = read(theirs[0], got, sizeof got);
        close(theirs[0]);
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(status, 0) << kind.name;
        EXPECT_EQ(n, 0) << kind.name << ": their client got " << std::string(got, std::max(n, 0L));
        // Logged for the first; the next ones of nobody's wait for the minute's summary.
        EXPECT_TRUE(tellgate.Log().WaitFor("Refused a client of another user (uid 65534).", 0))
            << kind.name;
    }
    EXPECT_EQ(served, ipv6 ? 3 : 1);
    EXPECT_EQ(tellgate.Cli({"sim", "lamp"}).out, "1 LED_OFF\n");  // nobody's "rec" did nothing
    EXPECT_EQ(tellgate.Terminate(), 0);
}

// A program of another user on [::1] at Tellgate's port: the link serves on 127.0.0.1 at once,
// names the holder of the other loopback, and takes it too once it is free.
TEST(BothLoopbacks, OneHeldByAnotherProgramIsWaitedForWhileTheOtherServes) {
    if (!testing_support::HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    std::uint16_t port = 0;
    int holder = testing_support::ListenOn("::1", &port);
    ASSERT_GE(holder, 0);
    Tellgate tellgate({}, port);
    const std::string where = "[::1]:" + std::to_string(port);
    ASSERT_TRUE(tellgate.Log().WaitForPrefix("The port " + where + " is in use by "));
    ASSERT_TRUE(tellgate.Log().WaitFor(kWaiting));
    EXPECT_EQ(ConnectAndRead("127.0.0.1", port), "VERSION 1.2\n");
    close(holder);
    EXPECT_TRUE(tellgate.Log().WaitFor("Listening on " + where + "."));
    EXPECT_EQ(ConnectAndRead("::1", port), "VERSION 1.2\n");
    // The box said it too; no other line came on standard error.
    auto errors = tellgate.Errors().Lines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("socketIndication: Call to bind() returned error 98!"));
    EXPECT_EQ(tellgate.Terminate(), 0);
}

}  // namespace
