// Standard output of every kind through the real binary: one that nobody reads (a terminal, a
// socket, a pipe) holds nothing up, a file gets the log, /dev/null and a closed descriptor get it
// nowhere else; and what reaches it carries no byte that a terminal would obey.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tellgate_process.h"

using e2e::Client;
using e2e::OwnOutput;
using e2e::Tellgate;

namespace {

// The program's end of its standard output and the test's, which the test holds and never reads.
struct Output {
    int given = -1;
    int kept = -1;
    std::string file;  // the path, for a file
    ~Output() {
        for (int fd : {given, kept})
            if (fd >= 0) close(fd);
        if (!file.empty()) std::filesystem::remove(file);
    }
};

struct OutputKind {
    const char* name;
    bool (*make)(Output&);
};

// What a socket or a pipe of the test may hold: little, so that a log of some hundred kilobytes is
// far more than it and Tellgate's own buffer take. (A terminal holds some 64 kB whatever is asked.)
constexpr int kStreamRoom = 4096;

const OutputKind kKinds[] = {
    // A terminal that nobody reads: a stalled ssh session, or Ctrl-S.
    {"unread_terminal",
     [](Output& o) { return openpty(&o.kept, &o.given, nullptr, nullptr, nullptr) == 0; }},
    {"unread_socket",
     [](Output& o) {
         int fds[2];
         if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
         o.given = fds[0], o.kept = fds[1];
         return setsockopt(o.given, SOL_SOCKET, SO_SNDBUF, &kStreamRoom, sizeof kStreamRoom) == 0;
     }},
    {"unread_pipe",
     [](Output& o) {
         int fds[2];
         if (pipe2(fds, O_CLOEXEC) != 0) return false;
         o.kept = fds[0], o.given = fds[1];
         return fcntl(o.given, F_SETPIPE_SZ, kStreamRoom) >= 0;
     }},
    {"file",
     [](Output& o) {
         char path[] = "/tmp/tellgate-e2e-out-XXXXXX";
         o.given = mkstemp(path);
         o.file = path;
         return o.given >= 0;
     }},
    {"dev_null",
     [](Output& o) { return (o.given = open("/dev/null", O_WRONLY | O_CLOEXEC)) >= 0; }},
    {"closed", [](Output&) { return true; }},
};

class StandardOutputKind : public testing::TestWithParam<OutputKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, StandardOutputKind, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Far more log than any stream holds, then the client and the device are still served at once
// and SIGTERM ends the program; its time to the exit is printed, the bound only catches a hang.
TEST_P(StandardOutputKind, NeverHoldsTellgateUp) {
    Output output;
    ASSERT_TRUE(GetParam().make(output));
    Tellgate tellgate({}, OwnOutput{output.given});
    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    // Each logged as it came (a line of 63 bytes or more would be logged as too long): together
    // some 250 kB, far more than a terminal, a socket or a pipe and Tellgate's own buffer (64 kB)
    // hold. Each line is handed to the UI thread and waited for, so a sanitizer build on a loaded
    // machine takes milliseconds a line.
    const std::string line(60, 'x');
    constexpr int kLines = 4000;
    for (int i = 0; i < kLines; ++i) client.Send(line + "\n");
    client.Send("status\n");
    EXPECT_EQ(client.ReadLine(), "connected");  // every line before it has been logged
    e2e::CliResult press = tellgate.Cli({"sim", "press", "record"});
    ASSERT_EQ(press.status, 0) << press.err;
    EXPECT_EQ(client.ReadLine(), "RECORD_P");

    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(tellgate.Terminate(), 0);
    std::printf("SIGTERM with standard output %s: exit after %lld ms\n", GetParam().name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - asked)
                                           .count()));
    // The log went where it was sent, and nowhere else: not into a file opened later in place of
    // a closed standard output.
    const std::string lock = Contents(tellgate.RuntimeDir() + "/Vantrel.exe.lock");
    EXPECT_EQ(lock.size(), 0u) << "the instance lock holds: " << lock.substr(0, 80);
    if (!output.file.empty()) {
        std::string log = Contents(output.file);
        EXPECT_EQ(log.rfind("Device <dictctrl> opened\n", 0), 0u);
        size_t count = 0;
        for (size_t at = 0; (at = log.find(line + "\\n\n", at)) != std::string::npos; ++at) ++count;
        EXPECT_EQ(count, static_cast<size_t>(kLines));
    }
}

// Bytes that a terminal obeys as a control (CSI, 0x9B, here), alone, in UTF-8 or in overlong
// forms that a lax decoder accepts, come out escaped; well-formed text comes out as it is.
TEST(StandardOutput, CarriesNoControlOfATerminalInAnyFormOnlyWellFormedText) {
    Tellgate tellgate;
    Client client(tellgate.Port());
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    struct Case {
        std::string sent, logged;
    };
    const Case cases[] = {
        {"a\x9b"
         "2J",
         "a\\x9B2J\\n"},
        {"b\xc2\x9b"
         "2J",
         "b\\xC2\\x9B2J\\n"},
        {"c\xe0\x82\x9b"
         "2J",
         "c\\xE0\\x82\\x9B2J\\n"},
        {"d\xf0\x80\x82\x9b"
         "2J",
         "d\\xF0\\x80\\x82\\x9B2J\\n"},
        {"e\x1b]0;title\x07", "e\\x1B]0;title\\x07\\n"},
        {"f caf\xc3\xa9 \xe2\x82\xac", "f caf\xc3\xa9 \xe2\x82\xac\\n"},
    };
    for (const Case& c : cases) {
        client.Send(c.sent + "\n");
        EXPECT_TRUE(tellgate.Log().WaitFor(c.logged)) << testing::PrintToString(c.logged);
    }
    EXPECT_EQ(tellgate.Terminate(), 0);
}

}  // namespace
