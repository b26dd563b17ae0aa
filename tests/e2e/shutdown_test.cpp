// The shutdown runs in every state the tests can reach: during the self-test, during a flood of
// events, after the X server has gone, and whatever becomes of standard output. The wait for the
// exit is bounded only against a hang; the time it took is printed, never asserted.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/virtual_display.h"
#include "tellgate_process.h"

extern char** environ;

using e2e::Client;
using e2e::Eventually;
using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::StartsWith;

namespace {

using SteadyClock = std::chrono::steady_clock;

std::vector<std::string> LastLines(const std::vector<std::string>& lines, size_t n) {
    return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
}

void ExpectShutdownLast(const std::vector<std::string>& trace) {
    EXPECT_THAT(LastLines(trace, 3),
                ElementsAre(StartsWith("MCI_DICT_SET_LED id=1 flags=0x00010000 block={0,1}"),
                            StartsWith("MCI_DICT_DEACTIVATE id=1"), StartsWith("MCI_CLOSE id=1")));
}

bool TraceHas(const std::vector<std::string>& trace, const std::string& part) {
    for (const std::string& line : trace)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

void PrintTook(SteadyClock::time_point start, const char* during) {
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
    std::printf("SIGTERM %s: exit after %lld ms\n", during, static_cast<long long>(took.count()));
}

// SIGTERM, and a wait for the exit bounded against a hang: its status, -1 when it did not come.
int TerminateAndPrintTook(Tellgate& tellgate, const char* during) {
    auto start = SteadyClock::now();
    int status = tellgate.Terminate();
    PrintTook(start, during);
    return status;
}

// A peer of the control channel that asks for button presses as fast as the channel takes them,
// and drains the replies on a thread of its own so that it never stops the channel.
class PressFlood {
  public:
    explicit PressFlood(const std::string& runtimeDir) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = runtimeDir + "/tellgate.sock";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!connected_) return;
        reader_ = std::thread([this] {
            char buffer[65536];
            for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;) replies_ += n;
        });
        writer_ = std::thread([this] {
            std::string batch;
            for (int i = 0; i < 64; ++i) batch += "sim press record\nsim release record\n";
            while (!stop_ && send(fd_, batch.data(), batch.size(), MSG_NOSIGNAL) > 0) {
            }
        });
    }
    ~PressFlood() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (writer_.joinable()) writer_.join();
        if (reader_.joinable()) reader_.join();
        close(fd_);
    }
    bool Connected() const { return connected_; }
    // Bytes of replies so far: the channel is answering.
    long Replies() const { return replies_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<long> replies_{0};
    std::thread reader_;
    std::thread writer_;
};

TEST(Shutdown, SigtermDuringTheSelfTestEndsItWithoutWaitingAndEventsFlowMeanwhile) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_LED_SCAN"}).status, 0);
    // The test is under way (its first state is up) ...
    ASSERT_TRUE(Eventually([&] { return TraceHas(tellgate.Trace(), "block={0,10}"); }));
    // ... and a button still reaches the client at once, not after nine seconds.
    ASSERT_EQ(tellgate.Cli({"sim", "press", "record"}).status, 0);
    EXPECT_EQ(client.ReadLine(), "RECORD_P");
    EXPECT_FALSE(tellgate.Log().WaitFor("Scanning LED functions stop...", 0, 0ms));

    EXPECT_EQ(TerminateAndPrintTook(tellgate, "during the self-test"), 0);
    ExpectShutdownLast(tellgate.Trace());
    // The exit cut the test short rather than waiting out its nine seconds.
    EXPECT_FALSE(tellgate.Log().WaitFor("Scanning LED functions stop...", 0, 0ms));
}

// A client of the link that reads everything it is sent, on a thread of its own.
class ReadingClient {
  public:
    explicit ReadingClient(std::uint16_t port) : client_(port) {
        thread_ = std::thread([this] {
            while (client_.ReadLine(30s)) ++lines_;
        });
    }
    ~ReadingClient() {
        // Ends the read: the program has gone by now, or the wait's bound ends it.
        thread_.join();
    }
    long Lines() const { return lines_; }

  private:
    Client client_;
    std::atomic<long> lines_{0};
    std::thread thread_;
};

TEST(Shutdown, SigtermDuringAFlatOutFloodOfEventsEndsIt) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    ReadingClient client(tellgate.Port());
    ASSERT_TRUE(Eventually([&] { return client.Lines() > 0; }));  // the greeting
    PressFlood flood(tellgate.RuntimeDir());
    ASSERT_TRUE(flood.Connected());
    // Well under way: many thousands of events asked for and sent to the client.
    ASSERT_TRUE(Eventually([&] { return client.Lines() > 20000; })) << client.Lines();
    EXPECT_EQ(TerminateAndPrintTook(tellgate, "during a flood of events"), 0);
    ExpectShutdownLast(tellgate.Trace());
}

// One request on the control channel and its reply line ("ok ...", "error ..."); empty when
// no copy answers.
std::string ControlRequest(const std::string& runtimeDir, const std::string& request) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = runtimeDir + "/tellgate.sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string line = request + "\n";
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()))
            for (char c; recv(fd, &c, 1, 0) == 1 && c != '\n';) reply += c;
    }
    close(fd);
    return reply;
}

// Tellgate headless, its standard output given by the test (a pipe it reads as it likes), and,
// unlike the harness, a key backend of the test's choice.
class OwnOutputTellgate {
  public:
    OwnOutputTellgate(int out, std::vector<std::string> args, const std::string& display = "") {
        char dir[] = "/tmp/tellgate-e2e-XXXXXX";
        if (mkdtemp(dir) != nullptr) dir_ = dir;
        args.insert(args.begin(),
                    {TELLGATE_BINARY, "--headless", "--port", "0", "--sim-trace", dir_ + "/trace"});
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string item = *entry;
            if (item.rfind("XDG_RUNTIME_DIR=", 0) != 0 && item.rfind("DISPLAY=", 0) != 0 &&
                item.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(item);
        }
        env.push_back("XDG_RUNTIME_DIR=" + dir_);
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err").c_str(), O_WRONLY | O_CREAT,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        auto pointers = [](std::vector<std::string>& items) {
            std::vector<char*> all;
            for (std::string& item : items) all.push_back(item.data());
            all.push_back(nullptr);
            return all;
        };
        if (posix_spawn(&pid_, TELLGATE_BINARY, &actions, nullptr, pointers(args).data(),
                        pointers(env).data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~OwnOutputTellgate() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
    }
    bool Started() const { return pid_ > 0; }
    // The port the system picked, looked up on the process's socket (its output is the test's).
    std::uint16_t Port() {
        if (port_ == 0) e2e::Eventually([&] { return (port_ = e2e::ListeningPort(pid_)) != 0; });
        return port_;
    }
    std::string Request(const std::string& request) const { return ControlRequest(dir_, request); }
    std::vector<std::string> Trace() const { return e2e::ReadLines(dir_ + "/trace"); }
    std::vector<std::string> Errors() const { return e2e::ReadLines(dir_ + "/err"); }
    // SIGTERM, and a wait bounded against a hang: the exit status, 128 + the signal that ended
    // it, or -1 when it did not end.
    int TerminateAndPrintTook(const char* during) {
        auto start = SteadyClock::now();
        kill(pid_, SIGTERM);
        int status = 0;
        bool ended = Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        PrintTook(start, during);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    std::string dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

struct OutputPipe {
    int fds[2] = {-1, -1};
    OutputPipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~OutputPipe() { CloseReader(), CloseWriter(); }
    void CloseReader() { CloseEnd(0); }
    void CloseWriter() { CloseEnd(1); }
    // What `head -1` reads: the first line, without its line feed.
    std::string FirstLine() const {
        std::string line;
        for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) line += c;
        return line;
    }

  private:
    void CloseEnd(int end) {
        if (fds[end] >= 0) close(fds[end]);
        fds[end] = -1;
    }
};

// Waits until the client link serves and the control channel answers.
bool Serving(const OwnOutputTellgate& tellgate) {
    return Eventually([&] { return tellgate.Request("sim lamp").rfind("ok", 0) == 0; });
}

TEST(StandardOutput, ReadByHeadOneLineOnlyNeitherStopsNorKillsTheProgram) {
    OutputPipe out;
    OwnOutputTellgate tellgate(out.fds[1], {"--keys", "none"});
    out.CloseWriter();
    ASSERT_TRUE(tellgate.Started());
    EXPECT_EQ(out.FirstLine(), "Device <dictctrl> opened");
    out.CloseReader();  // head has what it wanted and exits
    ASSERT_TRUE(Serving(tellgate));
    // More log lines, each a write to a pipe without a reader.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tellgate.Request("command 32784"), "ok");  // ID_LED_SCAN
    Client client(tellgate.Port());
    EXPECT_EQ(client.ReadLine(), "VERSION 1.2");
    EXPECT_EQ(tellgate.TerminateAndPrintTook("after head -1"), 0);  // 141 would be SIGPIPE
    ExpectShutdownLast(tellgate.Trace());
    EXPECT_THAT(tellgate.Errors(), testing::IsEmpty());
}

TEST(StandardOutput, ThatNobodyReadsNeverHoldsUpEventsForTheClient) {
    OutputPipe out;  // the reading end stays open and is never read
    OwnOutputTellgate tellgate(out.fds[1], {"--keys", "none"});
    ASSERT_TRUE(tellgate.Started());
    ASSERT_TRUE(Serving(tellgate));
    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    // Each line is logged: together far more than the pipe holds.
    const std::string line(200, 'x');
    for (int i = 0; i < 2000; ++i) client.Send(line + "\n");
    client.Send("status\n");
    EXPECT_EQ(client.ReadLine(), "connected");  // every line before it has been handled
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(tellgate.Request("sim press record"), "ok");
        EXPECT_EQ(client.ReadLine(), "RECORD_P");
    }
    EXPECT_EQ(tellgate.TerminateAndPrintTook("with a full standard output"), 0);
    ExpectShutdownLast(tellgate.Trace());
}

TEST(XServerGone, WhileTypingIsNotedAndTellgateServesOnAndShutsDown) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    auto display = std::make_unique<VirtualDisplay>();
    std::string error;
    ASSERT_TRUE(display->Start(&error)) << error;
    const std::string name = display->Name();
    OutputPipe out;
    OwnOutputTellgate tellgate(out.fds[1], {"--keys", "xtest"}, name);
    out.CloseWriter();
    e2e::LineCollector log(out.fds[0]);
    out.fds[0] = -1;  // the collector's now
    ASSERT_TRUE(tellgate.Started());
    ASSERT_TRUE(log.WaitFor("----- Waiting for client to connect."));
    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    client.Send("sethk f1=a+ctrl\nsync\n");
    ASSERT_TRUE(log.WaitFor("sync\\n"));
    auto pressF1 = [&] {
        EXPECT_EQ(tellgate.Request("sim press f1"), "ok");
        EXPECT_EQ(client.ReadLine(), "F1_P");  // sent once the shortcut has been typed
    };
    pressF1();

    display.reset();  // the X server ends while Tellgate still types into it
    const std::string lost =
        "ERROR - Lost the X display " + name + ": no key can be typed any more.";
    for (int i = 0; i < 50 && !log.WaitFor(lost, 0, 0ms); ++i) pressF1();
    ASSERT_TRUE(log.WaitFor(lost));
    pressF1();
    EXPECT_TRUE(log.WaitFor("ERROR - Nothing typed: the X display " + name + " has gone."));
    client.Send("status\n");
    EXPECT_EQ(client.ReadLine(), "connected");
    EXPECT_EQ(tellgate.TerminateAndPrintTook("after the X server went"), 0);
    ExpectShutdownLast(tellgate.Trace());
    EXPECT_THAT(tellgate.Errors(), testing::IsEmpty());
    auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lost), 1);
}

}  // namespace
