// What --listen accepts: numeric addresses as they are, loopback names as their address, and
// nothing that would need a name service.
#include "platform/socket/listen_address.h"

#include <gtest/gtest.h>

namespace {

// An empty address means that the text is refused.
struct ListenCase {
    const char* given;
    std::optional<std::string> address;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by its text.
void PrintTo(const ListenCase& c, std::ostream* out) { *out << '"' << c.given << '"'; }

class ListenAddressTest : public ::testing::TestWithParam<ListenCase> {};

TEST_P(ListenAddressTest, GivesTheNumericAddress) {
    EXPECT_EQ(platform::ListenAddress(GetParam().given), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenAddressTest,
    ::testing::Values(
        ListenCase{"127.0.0.1", "127.0.0.1"}, ListenCase{"0.0.0.0", "0.0.0.0"},
        ListenCase{"::1", "::1"}, ListenCase{"::", "::"}, ListenCase{"fe80::1", "fe80::1"},
        ListenCase{"localhost", "localhost"}, ListenCase{"LocalHost", "localhost"},
        ListenCase{"localhost.localdomain", "localhost"}, ListenCase{"localhost4", "127.0.0.1"},
        ListenCase{"ip6-localhost", "::1"}, ListenCase{"ip6-loopback", "::1"},
        ListenCase{"localhost6", "::1"}, ListenCase{"", std::nullopt},
        ListenCase{"127.1", std::nullopt}, ListenCase{"1.2.3.4 ", std::nullopt},
        ListenCase{"[::1]", std::nullopt}, ListenCase{"fe80::1%lo", std::nullopt},
        ListenCase{"localhost.", std::nullopt}, ListenCase{"example.com", std::nullopt}));

TEST(ListenAddress, LocalhostIsBothLoopbacksAndAnAddressItself) {
    // The order counts, as vectors compare element by element: the IPv4 address comes first.
    EXPECT_EQ(platform::NumericAddresses("localhost"),
              (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(platform::NumericAddresses("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(platform::NumericAddresses("::1"), std::vector<std::string>{"::1"});
    EXPECT_TRUE(platform::IsLoopbackAddress("localhost"));
}

TEST(ListenAddress, LoopbackAndHostAndPort) {
    EXPECT_TRUE(platform::IsLoopbackAddress("127.0.0.2"));
    EXPECT_TRUE(platform::IsLoopbackAddress("::1"));
    // The wildcards also take connections from other interfaces, so they must not count as
    // loopback.
    EXPECT_FALSE(platform::IsLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(platform::IsLoopbackAddress("::"));
    EXPECT_EQ(platform::HostAndPort("127.0.0.1", 17443), "127.0.0.1:17443");
    // The brackets keep the address's own colons apart from the one before the port.
    EXPECT_EQ(platform::HostAndPort("::1", 17443), "[::1]:17443");
}

}  // namespace
