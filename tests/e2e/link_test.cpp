// The client link through the real binary: shutdown with a client connected, a port already
// taken, and the address it listens on.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

    EXPECT_EQ(tellgate.Terminate(2s), 0);  // a bound on the wait, not a measured time
    ExpectDeviceShutDownLast(tellgate);
    EXPECT_EQ(client.ReadLine(1s), std::nullopt);
    EXPECT_THAT(tellgate.Errors().Lines(), IsEmpty());
}

TEST(ClientLink, APortAlreadyTakenShowsTheBindBoxAndTellgateRunsOnWithoutIt) {
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);

    Tellgate tellgate({}, ntohs(address.sin_port));
    EXPECT_TRUE(tellgate.Errors().WaitFor("socketIndication: Call to bind() returned error " +
                                          std::to_string(EADDRINUSE) + "!"));
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    EXPECT_EQ(tellgate.Cli({"sim", "press", "record"}).status, 0);
    EXPECT_TRUE(tellgate.Log().WaitFor("MIC => RECORD_P"));
    EXPECT_EQ(tellgate.Terminate(), 0);
    ExpectDeviceShutDownLast(tellgate);
    EXPECT_EQ(tellgate.Errors().Lines().size(), 1u);
    close(holder);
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

}  // namespace
