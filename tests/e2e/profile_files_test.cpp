// The user's device profiles through the real program and its real driver: no device needs to be
// present for the profile folder to be read and watched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tellgate_process.h"

using e2e::Client;
using e2e::ConfigHome;
using e2e::Tellgate;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

struct HostileFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string reason;  // what the log says after the file's path
};

std::vector<HostileFile> HostileFiles() {
    std::string deep = "a";
    for (int i = 0; i < 35'000; ++i) deep += ".a";
    return {
        {"FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
         ": cannot be read: a FIFO (skipped)"},
        {"device node", [](const std::string& f) { fs::create_symlink("/dev/zero", f); },
         ": cannot be read: a device node (skipped)"},
        {"endless link", [](const std::string& f) { fs::create_symlink(f, f); },
         ": cannot be read: Too many levels of symbolic links (skipped)"},
        // 50 MB, but for its last byte a hole, so that it costs the disk nothing.
        {"huge",
         [](const std::string& f) {
             std::ofstream file(f);
             file.seekp(50 << 20);
             file << "\n";
         },
         ": cannot be read: larger than 256 kB, which no settings file or profile is (skipped)"},
        {"deep", [deep](const std::string& f) { std::ofstream(f) << deep << " = 1\n"; },
         ":1:65: nested too deeply (at most 32 levels of tables, arrays and dotted keys together) "
         "(skipped)"},
        {"NUL",
         [](const std::string& f) {
             std::ofstream(f)
                 << "[match]\nvendor = 0x0911\nproduct = 0x149a\nname = \"A\\u0000\"\n";
         },
         ":4:8: match.name: holds a NUL character (U+0000), which no key or value may (skipped)"},
    };
}

// Files no profile folder should hold, there at the start and dropped in while running (they hung
// the start, the reload, or exhausted or crashed the program): each is named in the log with its
// reason, the client's `status` is still answered, `tellgate devices` names it too, and SIGTERM
// still ends it.
TEST(ProfileFolder, AHostileFileIsNamedWhileTellgateGoesOnAnswering) {
    for (const HostileFile& hostile : HostileFiles()) {
        SCOPED_TRACE(hostile.name);
        ConfigHome config;
        const std::string atStart = config.Path("devices/at-start.toml");
        const std::string dropped = config.Path("devices/dropped.toml");
        fs::create_directories(config.Path("devices"));
        hostile.make(atStart);

        Tellgate tellgate({"--driver", "linux"}, 0, "", {config.Variable()});
        EXPECT_TRUE(tellgate.Log().WaitFor("Device profile " + atStart + hostile.reason));
        Client client(tellgate.Port());
        ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
        client.Send("status\n");
        EXPECT_EQ(client.ReadLine(), "none");

        hostile.make(dropped);
        EXPECT_TRUE(tellgate.Log().WaitFor("Device profile " + dropped + hostile.reason));
        client.Send("status\n");
        EXPECT_EQ(client.ReadLine(), "none");

        e2e::CliResult devices = tellgate.Cli({"devices"});
        EXPECT_EQ(devices.status, 0) << devices.err;
        EXPECT_THAT(devices.err, HasSubstr("tellgate: device profile " + dropped + hostile.reason));

        EXPECT_EQ(tellgate.Terminate(), 0);
        EXPECT_THAT(tellgate.Errors().Lines(), IsEmpty());
    }
}

}  // namespace
