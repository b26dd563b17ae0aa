// Profiles read again while the driver runs: written by `tellgate learn` or by hand, changed,
// broken, removed, in the shipped folder or the user's (which need not exist at the start).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "driver_fixture.h"
#include "platform/dict_driver.h"

using namespace platform;
using linux_test::DriverFixture;
using linux_test::RawNode;

namespace {

std::string Mic(int model) {
    return "model = " + std::to_string(model) + R"(
[match]
vendor = 0x0911
product = 0x149a
[buttons]
record = { report = 1, byte = 1, mask = 0x04 }
)";
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ProfileReload, AProfileWrittenWhileRunningIsUsedAtOnceAndABadEditKeepsTheLastGood) {
    DriverFixture t({});
    t.initial = {RawNode("hidraw0")};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    EXPECT_FALSE(t.Connected(16));

    // The user's folder is made with the first profile in it, as `tellgate learn` does.
    std::filesystem::create_directories(t.dir.File("user"));
    std::string path = t.dir.File("user/mic.toml");
    Write(path, Mic(16));
    ASSERT_TRUE(t.RunUntil([&] { return t.Connected(16); }));
    EXPECT_TRUE(t.LogHas("Device added: Acme Mic (0911:149a), profile mic"));
    t.Report("/dev/hidraw0", {1, 0x04});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{0x10006}));

    Write(path, "model = 2\n[match\n");
    ASSERT_TRUE(t.RunUntil([&] { return t.LogHas("the last good one stays in use"); }));
    EXPECT_TRUE(t.LogHas("Device profile " + path + ":2:7: "));
    EXPECT_TRUE(t.Connected(16));

    Write(path, Mic(2));
    ASSERT_TRUE(t.RunUntil([&] { return t.Connected(2); }));
    EXPECT_FALSE(t.Connected(16));
    EXPECT_EQ(t.LogCount("the last good one stays in use"), 1u);
    EXPECT_EQ(t.LogCount("Device removed: Acme Mic"), 1u);  // read anew with the new profile
    EXPECT_EQ(t.LogCount("Device added: Acme Mic"), 2u);

    std::filesystem::remove(path);
    ASSERT_TRUE(t.RunUntil([&] { return !t.Connected(2); }));
    EXPECT_EQ(t.log.back(), "Device removed: Acme Mic (0911:149a), profile mic");
}

TEST(ProfileReload, AChangeToAnotherProfileLeavesADeviceAndTheButtonsHeldOnItAlone) {
    DriverFixture t({{"mic.toml", Mic(16)}});
    t.initial = {RawNode("hidraw0")};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    t.Report("/dev/hidraw0", {1, 0x04});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{0x10006}));

    // In the shipped folder this time, for another device.
    Write(t.dir.File("other.toml"), "[match]\nvendor = 0x1234\nproduct = 1\n");
    ASSERT_TRUE(t.RunUntil([&] { return t.LogHas("Device profiles changed: other"); }));
    t.Report("/dev/hidraw0", {1, 0x00});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{0x10007}));
    EXPECT_EQ(t.LogCount("Device removed"), 0u);
    EXPECT_EQ(t.LogCount("Device added"), 1u);
}

}  // namespace
