// The control channel of the running program under peers that misbehave: one that connects and
// sends nothing, one that sends requests and never reads a reply. Neither holds up another call
// or the shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "tellgate_process.h"

using e2e::Tellgate;
using namespace std::chrono_literals;

namespace {

int ConnectControl(const Tellgate& tellgate) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/tellgate.sock",
                  tellgate.RuntimeDir().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Other calls are answered, and act, while the peers hold on; then SIGTERM ends it: they hold up
// neither.
void ExpectServedAndEndedPromptly(Tellgate& tellgate) {
    auto lamp = tellgate.Cli({"sim", "lamp"});
    EXPECT_EQ(lamp.status, 0) << lamp.err;
    EXPECT_EQ(lamp.out, "0 none\n");
    auto press = tellgate.Cli({"sim", "press", "play"});
    EXPECT_EQ(press.status, 0) << press.err;
    EXPECT_TRUE(tellgate.Log().WaitFor("MIC => PLAY_P"));
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_LED_REC"}).status, 0);
    EXPECT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "7 LED_REC\n";
    }));
    EXPECT_EQ(tellgate.Terminate(), 0) << "SIGTERM did not end it";
}

TEST(ControlPeers, OneThatSendsNothingOrHalfARequestHoldsNoCallUp) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    int silent = ConnectControl(tellgate);
    int partial = ConnectControl(tellgate);
    ASSERT_GE(silent, 0);
    ASSERT_GE(partial, 0);
    ASSERT_EQ(send(partial, "sim pre", 7, MSG_NOSIGNAL), 7);
    ExpectServedAndEndedPromptly(tellgate);
    close(silent);
    close(partial);
}

TEST(ControlPeers, OneThatSendsThirtyThousandRequestsAndNeverReadsHoldsNoCallUp) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    int stuck = ConnectControl(tellgate);
    ASSERT_GE(stuck, 0);
    constexpr int kRequests = 30000;
    std::string requests;
    for (int i = 0; i < kRequests; ++i) requests += "sim lamp\n";
    // Writes while the program takes them; stops once it has let the peer go (or holds it up).
    size_t written = 0;
    bool dropped = false;
    while (written < requests.size()) {
        pollfd wait{stuck, POLLOUT, 0};
        if (poll(&wait, 1, 5000) <= 0) break;
        ssize_t n = send(stuck, requests.data() + written, requests.size() - written,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) {
            dropped = true;
            break;
        }
        written += static_cast<size_t>(n);
    }
    std::printf("[ figures  ] %zu of %d requests taken; the peer was %s\n", written / 9, kRequests,
                dropped ? "let go" : "kept");
    EXPECT_TRUE(dropped || written == requests.size()) << "the program stopped taking requests";
    ExpectServedAndEndedPromptly(tellgate);
    close(stuck);
}

}  // namespace

// The device the user names to `tellgate learn` is quoted back escaped, as the log is: a name
// pasted with a terminal's control sequence in it cannot command the terminal. A name that is
// neither a node nor USB ids is a mistake of the command line, said before any device is looked
// for; one of the right form that is not there is not found.
TEST(LearnCli, ADeviceNamedAmissOrNotThereIsNamedEscaped) {
    Tellgate tellgate;
    e2e::CliResult amiss = tellgate.Cli({"learn", "\x1b[2Jpedal\xc2\x9b"});
    EXPECT_EQ(amiss.status, 2);
    EXPECT_EQ(amiss.err,
              "tellgate: learn: \\x1B[2Jpedal\\xC2\\x9B is neither a device node (/dev/hidraw0, "
              "/dev/input/event3) nor VENDOR:PRODUCT in hex (0911:0c1c); `tellgate devices` lists "
              "what is plugged in\n");
    e2e::CliResult absent = tellgate.Cli({"learn", "/dev/\x1b[2Jpedal"});
    if (absent.err.rfind("tellgate: no device ", 0) != 0)
        GTEST_SKIP() << "this machine's devices cannot be listed: " << absent.err;
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "tellgate: no device /dev/\\x1B[2Jpedal is present\n");
}
