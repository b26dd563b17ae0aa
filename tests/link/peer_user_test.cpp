// The kernel's answer to "whose is the other end of this connection", on real loopback sockets:
// this user's, another user's (a socket made with another file-system user id, as root can), and
// one whose program has closed it already.
#include "platform/socket/peer_user.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/net_address.h"

namespace {

using Found = platform::PeerUser::Found;

constexpr unsigned kNobody = 65534;

// A socket that `make` opens as nobody's: a socket's owner is the file-system user id of the
// thread that makes it.
template <typename Make>
int AsNobody(Make make) {
    int theirs = -1;
    std::thread([&] {
        setfsuid(kNobody);
        theirs = make();
        setfsuid(0);
    }).join();
    return theirs;
}

class PeerUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listening_, 4), 0);
        socklen_t size = sizeof address;
        getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = address.sin_port;
    }
    void TearDown() override {
        for (int fd : {client_, accepted_, listening_})
            if (fd >= 0) close(fd);
    }
    // Connects `client` to the listening socket at `to` and accepts the connection.
    void Connect(int client, const char* to = "127.0.0.1") {
        client_ = client;
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = port_;
        inet_pton(AF_INET, to, &server.sin_addr);
        ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
        accepted_ = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(accepted_, 0);
    }
    static int NewSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
    static int NobodysSocket() { return AsNobody(NewSocket); }

    int listening_ = -1;
    int client_ = -1;
    int accepted_ = -1;
    in_port_t port_ = 0;
};

TEST_F(PeerUserTest, ThisUsersClient) {
    Connect(NewSocket());
    platform::PeerUser peer = platform::LookUpPeerUser(accepted_);
    EXPECT_EQ(peer.found, Found::kUser) << "error " << peer.error;
    EXPECT_EQ(peer.user, geteuid());
}

// Reached through a host address the connection is no loopback one, yet still this machine's.
TEST_F(PeerUserTest, ThisUsersClientThroughAHostAddress) {
    std::string host = testing_support::NonLoopbackAddress();
    if (host.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
    Connect(NewSocket(), host.c_str());
    platform::PeerUser peer = platform::LookUpPeerUser(accepted_);
    EXPECT_EQ(peer.found, Found::kUser) << "error " << peer.error;
    EXPECT_EQ(peer.user, geteuid());
}

TEST_F(PeerUserTest, AnotherUsersClient) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a socket of another user";
    Connect(NobodysSocket());
    platform::PeerUser peer = platform::LookUpPeerUser(accepted_);
    EXPECT_EQ(peer.found, Found::kUser) << "error " << peer.error;
    EXPECT_EQ(peer.user, kNobody);
}

// The kernel gives a closed socket's user as root: a client that sends and closes before it is
// checked must not pass for root's.
TEST_F(PeerUserTest, AClientClosedBeforeTheCheckHasNoUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a socket of another user";
    Connect(NobodysSocket());
    close(client_);
    client_ = -1;
    EXPECT_EQ(platform::LookUpPeerUser(accepted_).found, Found::kGone);
}

TEST_F(PeerUserTest, AClientResetBeforeTheCheckHasGone) {
    Connect(NewSocket());
    linger immediately{1, 0};
    setsockopt(client_, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    close(client_);
    client_ = -1;
    EXPECT_EQ(platform::LookUpPeerUser(accepted_).found, Found::kGone);
}

TEST_F(PeerUserTest, TheKernelAnswersForAListeningSocket) {
    EXPECT_EQ(platform::CheckPeerLookUp(listening_), 0);
    EXPECT_EQ(platform::CheckPeerLookUp(-1), EBADF);
}

TEST(PeerUserV6Test, ThisUsersClientOverIpv6Loopback) {
    int listening = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(listening);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    socklen_t size = sizeof address;
    getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size);
    ASSERT_EQ(listen(listening, 1), 0);
    EXPECT_EQ(platform::CheckPeerLookUp(listening), 0);
    int client = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    platform::PeerUser peer = platform::LookUpPeerUser(accepted);
    EXPECT_EQ(peer.found, Found::kUser) << "error " << peer.error;
    EXPECT_EQ(peer.user, geteuid());
    for (int fd : {client, accepted, listening}) close(fd);
}

// Every kind of local client, against every kind of listener: a dual-stack client (Java's and
// many runtimes' sockets are IPv6 ones, reaching 127.0.0.1 as ::ffff:127.0.0.1) is filed by the
// kernel among IPv6 sockets, an IPv4 client of a listener on :: among IPv4 ones. Each is this
// user's, another user's when root makes it so, and gone once closed before the check.
struct KindCase {
    const char* name;
    const char* listenOn;
    int clientFamily;
    const char* connectTo;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class SocketKindTest : public ::testing::TestWithParam<KindCase> {
  protected:
    void SetUp() override {
        if (std::strchr(GetParam().listenOn, ':') != nullptr ||
            GetParam().clientFamily == AF_INET6) {
            if (!testing_support::HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 here";
        }
        listening_ = testing_support::ListenOn(GetParam().listenOn, &port_);
        ASSERT_GE(listening_, 0);
    }
    void TearDown() override {
        if (listening_ >= 0) close(listening_);
    }
    // Connects the client and looks up its user; the client closed before that when `closeFirst`.
    platform::PeerUser LookUp(int client, bool closeFirst = false) {
        EXPECT_TRUE(testing_support::ConnectSocket(client, GetParam().connectTo, port_));
        int accepted = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(accepted, 0);
        if (closeFirst) close(client);
        platform::PeerUser peer = platform::LookUpPeerUser(accepted);
        if (!closeFirst) close(client);
        close(accepted);
        return peer;
    }
    int NewClient() const { return socket(GetParam().clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0); }

    int listening_ = -1;
    std::uint16_t port_ = 0;
};

TEST_P(SocketKindTest, TheUserOfEachKindOfClientIsFound) {
    platform::PeerUser mine = LookUp(NewClient());
    EXPECT_EQ(mine.found, Found::kUser) << "error " << mine.error;
    EXPECT_EQ(mine.user, geteuid());
    EXPECT_EQ(platform::CheckPeerLookUp(listening_), 0);
    if (geteuid() != 0) return;
    platform::PeerUser nobodys = LookUp(AsNobody([&] { return NewClient(); }));
    EXPECT_EQ(nobodys.found, Found::kUser) << "error " << nobodys.error;
    EXPECT_EQ(nobodys.user, kNobody);
    EXPECT_EQ(LookUp(AsNobody([&] { return NewClient(); }), true).found, Found::kGone);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SocketKindTest,
    ::testing::Values(KindCase{"Ipv4ToIpv4", "127.0.0.1", AF_INET, "127.0.0.1"},
                      KindCase{"MappedToIpv4", "127.0.0.1", AF_INET6, "::ffff:127.0.0.1"},
                      KindCase{"Ipv6ToIpv6", "::1", AF_INET6, "::1"},
                      KindCase{"Ipv4ToDualStack", "::", AF_INET, "127.0.0.1"},
                      KindCase{"MappedToDualStack", "::", AF_INET6, "::ffff:127.0.0.1"},
                      KindCase{"Ipv6ToDualStack", "::", AF_INET6, "::1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where no socket has the peer's end, the peer has gone if it was of this machine, and only
// another host's peer passes: a local program that bound its socket to one of the machine's
// own addresses, connected to loopback and reset stays a local one.
struct LocalCase {
    const char* name;
    std::string own;
    std::string peer;
    bool local;
};

void PrintTo(const LocalCase& c, std::ostream* out) { *out << c.name; }

class LocalPeerTest : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalPeerTest, OnlyAnotherHostsAddressIsRemote) {
    const std::string host = testing_support::NonLoopbackAddress();
    auto address = [&](const std::string& text) { return text == "HOST" ? host : text; };
    if (host.empty() && (GetParam().own == "HOST" || GetParam().peer == "HOST"))
        GTEST_SKIP() << "this machine has no address besides loopback";
    platform::Endpoint own, peer;
    ASSERT_TRUE(platform::ParseEndpoint(address(GetParam().own).c_str(), 17443, &own));
    ASSERT_TRUE(platform::ParseEndpoint(address(GetParam().peer).c_str(), 40000, &peer));
    EXPECT_EQ(platform::IsLocalPeer(own, peer), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalPeerTest,
    ::testing::Values(LocalCase{"LoopbackBoth", "127.0.0.1", "127.0.0.1", true},
                      LocalCase{"HostAddressToLoopback", "127.0.0.1", "HOST", true},
                      LocalCase{"ForeignAddressToLoopback", "127.0.0.1", "192.0.2.7", true},
                      LocalCase{"HostAddressToHostAddress", "HOST", "HOST", true},
                      LocalCase{"OtherLoopbackToHost", "HOST", "127.0.0.2", true},
                      LocalCase{"ForeignAddressToHost", "HOST", "192.0.2.7", false},
                      LocalCase{"Ipv6Loopback", "::1", "::1", true},
                      LocalCase{"MappedLoopbackToHost", "HOST", "::ffff:127.0.0.1", true},
                      LocalCase{"Ipv6ForeignToHost", "2001:db8::1", "2001:db8::2", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerUserTest, NoSocketIsAnError) {
    platform::PeerUser peer = platform::LookUpPeerUser(-1);
    EXPECT_EQ(peer.found, Found::kUnknown);
    EXPECT_EQ(peer.error, EBADF);
}

}  // namespace
