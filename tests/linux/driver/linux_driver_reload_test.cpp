// Profiles read again while the driver runs: written by `tellgate learn` or by hand, changed,
// broken, removed, in the shipped folder or the user's (which need not exist at the start).
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// A profile kept elsewhere and linked in is whole when the link appears: it is read then, as a file
// written there is once closed.
TEST(ProfileReload, AProfileLinkedInWhileRunningIsUsedAtOnce) {
    for (const char* kind : {"symbolic", "hard"}) {
        DriverFixture t({});
        t.initial = {RawNode("hidraw0")};
        std::filesystem::create_directories(t.dir.File("user"));
        std::filesystem::create_directories(t.dir.File("elsewhere"));
        ASSERT_EQ(t.Open(), 0u);
        ASSERT_EQ(t.Activate(), 0u);
        Write(t.dir.File("elsewhere/mic.toml"), Mic(16));
        if (kind == std::string("symbolic")) {
            std::filesystem::create_symlink(t.dir.File("elsewhere/mic.toml"),
                                            t.dir.File("user/mic.toml"));
        } else {
            std::filesystem::create_hard_link(t.dir.File("elsewhere/mic.toml"),
                                              t.dir.File("user/mic.toml"));
        }
        EXPECT_TRUE(t.RunUntil([&] { return t.Connected(16); })) << kind;
    }
}

// Files no profile folder should hold, dropped in while running: each is named with its reason,
// the loop goes on, and the good profile beside them is used.
TEST(ProfileReload, HostileFilesDroppedInWhileRunningAreNamedAndTheRestLoad) {
    DriverFixture t({});
    t.initial = {RawNode("hidraw0")};
    const std::string user = t.dir.File("user");
    std::filesystem::create_directories(user);
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);

    ASSERT_EQ(mkfifo((user + "/fifo.toml").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", user + "/zero.toml");
    std::filesystem::create_symlink(user + "/loop.toml", user + "/loop.toml");
    Write(user + "/huge.toml", "# " + std::string(300 * 1024, 'x') + "\n");
    std::string deep = "a";
    for (int i = 0; i < 35'000; ++i) deep += ".a";
    Write(user + "/deep.toml", deep + " = 1\n");
    Write(user + "/nul.toml", "[match]\nvendor = 0x0911\nproduct = 0x149a\nname = \"Acme\\u0000\"\n");
    Write(user + "/mic.toml", Mic(16));
    ASSERT_TRUE(t.RunUntil([&] { return t.Connected(16); }));
    const struct {
        const char* file;
        const char* reason;
    } refused[] = {
        {"fifo.toml", ": cannot be read: a FIFO (skipped)"},
        {"zero.toml", ": cannot be read: a device node (skipped)"},
        {"loop.toml", ": cannot be read: Too many levels of symbolic links (skipped)"},
        {"huge.toml", ": cannot be read: larger than 256 kB"},
        {"deep.toml", ":1:65: nested too deeply"},
        {"nul.toml", ":4:8: match.name: holds a NUL character"},
    };
    for (const auto& r : refused)
        EXPECT_TRUE(t.RunUntil([&] { return t.LogHas(user + "/" + r.file + r.reason); })) << r.file;
    t.Report("/dev/hidraw0", {1, 0x04});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{0x10006}));
}

}  // namespace
