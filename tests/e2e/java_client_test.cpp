// The client application is a Java program: a client written as it is (tests/e2e/java), against
// the real binary, over 127.0.0.1 and localhost, through a whole session and a second connection.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "support/net_address.h"
#include "tellgate_process.h"

extern char** environ;

using e2e::Tellgate;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

#ifdef TELLGATE_JAVA
// The Java client, driven through its standard input; what it saw comes on its standard output,
// the session's lines on its standard error, kept in a file.
class JavaClient {
  public:
    JavaClient() {
        char folder[] = "/tmp/tellgate-java-XXXXXX";
        dir_ = mkdtemp(folder);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string session = dir_ + "/session";
        posix_spawn_file_actions_addopen(&actions, 2, session.c_str(), O_WRONLY | O_CREAT, 0600);
        std::vector<std::string> args = {TELLGATE_JAVA, "-Xshare:auto", "-XX:TieredStopAtLevel=1"};
        args.insert(args.end(), {"-cp", TELLGATE_JAVA_CLASSES, "LinkClient"});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TELLGATE_JAVA, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        commands_ = in[1];
        seen_ = std::make_unique<e2e::LineCollector>(out[0]);
    }
    ~JavaClient() {
        if (commands_ >= 0) close(commands_);  // its end of input ends it
        if (pid_ > 0 && !e2e::Eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        seen_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Runs one command; what it answered, if it answers.
    void Command(const std::string& command) {
        std::string line = command + "\n";
        ASSERT_EQ(write(commands_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    std::string Answer(const std::string& command) {
        size_t from = seen_->Count();
        Command(command);
        if (!e2e::Eventually([&] { return seen_->Count() > from; })) return "(no answer)";
        return seen_->Lines()[from];
    }
    std::string Read() { return Answer("read"); }
    // The session as it ran: each line sent ("> ") and read ("< ").
    std::string Session() const {
        std::ifstream file(dir_ + "/session");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    int commands_ = -1;
    std::unique_ptr<e2e::LineCollector> seen_;
};

struct JavaCase {
    const char* name;
    const char* host;
    const char* reached;  // the address its socket reaches ("": either loopback, as resolved)
};

void PrintTo(const JavaCase& c, std::ostream* out) { *out << c.name; }

class JavaClientTest : public testing::TestWithParam<JavaCase> {};

TEST_P(JavaClientTest, IsServedAWholeSessionAndAgainAfterItCloses) {
    const JavaCase& c = GetParam();
    if (std::string(c.reached) == "0:0:0:0:0:0:0:1" && !testing_support::HaveIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    const std::string port = std::to_string(tellgate.Port());
    JavaClient java;

    const std::string connect = "connect " + std::string(c.host) + " " + port;
    auto reached = [&](const std::string& answer) {
        return *c.reached != '\0'
                   ? answer == "connected " + std::string(c.reached)
                   : answer == "connected 127.0.0.1" || answer == "connected 0:0:0:0:0:0:0:1";
    };
    std::string answer = java.Answer(connect);
    ASSERT_TRUE(reached(answer)) << answer;
    ASSERT_EQ(java.Read(), "line VERSION 1.2");
    ASSERT_TRUE(tellgate.Log().WaitFor("Tonvexa connected."));
    java.Command("send status");
    EXPECT_EQ(java.Read(), "line connected");
    java.Command("send sethk f1=a+ctrl");
    EXPECT_TRUE(tellgate.Log().WaitFor("Accepted hot key."));
    java.Command("send rec");
    EXPECT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "7 LED_REC\n";
    }));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
    EXPECT_EQ(java.Read(), "line F1_P");
    EXPECT_TRUE(e2e::Eventually([&] { return tellgate.KeyRecord().size() == 4u; }));
    EXPECT_THAT(tellgate.KeyRecord(), ElementsAre("0x11 down", "0x41 down", "0x41 up", "0x11 up"));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "record"}).status, 0);
    ASSERT_EQ(tellgate.Cli({"sim", "release", "record"}).status, 0);
    EXPECT_EQ(java.Read(), "line RECORD_P");
    EXPECT_EQ(java.Read(), "line RECORD_R");
    java.Command("send recbl");
    EXPECT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "9 LED_REC_BLINK\n";
    }));

    // A burst of commands in one write: every request is answered, in order.
    constexpr int kBurst = 100;
    java.Command("burst " + std::to_string(kBurst) + " status");
    int answered = 0;
    while (answered < kBurst && java.Read() == "line connected") ++answered;
    EXPECT_EQ(answered, kBurst);
    java.Command("send off");
    EXPECT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "1 LED_OFF\n";
    }));

    // Closed, and connected again: the next connection is served as the first was.
    EXPECT_EQ(java.Answer("close"), "closed");
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect.", 2));
    answer = java.Answer(connect);
    ASSERT_TRUE(reached(answer)) << answer;
    EXPECT_EQ(java.Read(), "line VERSION 1.2");
    java.Command("send status");
    EXPECT_EQ(java.Read(), "line connected");
    EXPECT_EQ(java.Answer("close"), "closed");

    auto lines = tellgate.Log().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tonvexa connected."), 2);
    EXPECT_THAT(lines, testing::Each(Not(HasSubstr("Refused"))));
    EXPECT_EQ(tellgate.Terminate(), 0);
    std::cout << "Java client (" << c.name << ") session:\n" << java.Session();
}

INSTANTIATE_TEST_SUITE_P(Hosts, JavaClientTest,
                         testing::Values(JavaCase{"Ipv4Address", "127.0.0.1", "127.0.0.1"},
                                         JavaCase{"Localhost", "localhost", ""},
                                         JavaCase{"Ipv6Loopback", "::1", "0:0:0:0:0:0:0:1"}),
                         [](const auto& info) { return std::string(info.param.name); });

#else
TEST(JavaClientTest, NeedsAJdk) {
    GTEST_SKIP() << "no javac at configure time (default-jdk-headless, see scripts/setup.sh)";
}
#endif

}  // namespace
