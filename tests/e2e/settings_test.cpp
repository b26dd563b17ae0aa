// The settings file through the real binary: honoured, beneath the command line, and a mistake in
// it stops the start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "tellgate_process.h"

using e2e::ConfigHome;
using e2e::Tellgate;
using testing::ElementsAre;

namespace {

TEST(Settings, AMistakeStopsTheStartNamingItsPlace) {
    ConfigHome config("# mine\nlisten = \"127.0.0.1\"\nport = 123456\n");
    Tellgate tellgate({}, 0, "", {config.Variable()});
    EXPECT_EQ(tellgate.WaitForExit(), 2);
    ASSERT_TRUE(tellgate.Errors().WaitForEnd());
    EXPECT_THAT(tellgate.Errors().Lines(),
                ElementsAre("tellgate: " + config.File() +
                            ":3:8: port: out of range (a port from 0 to 65535)"));
    EXPECT_TRUE(tellgate.Trace().empty());  // nothing was opened
}

TEST(Settings, ItsValuesHoldWhereTheCommandLineSaysNothing) {
    ConfigHome config("listen = \"127.0.0.2\"\n");
    Tellgate fromFile({}, 0, "", {config.Variable()});
    EXPECT_TRUE(fromFile.Log().WaitForPrefix("Listening on 127.0.0.2:"));
    EXPECT_EQ(fromFile.Terminate(), 0);

    Tellgate overridden({"--listen", "127.0.0.1"}, 0, "", {config.Variable()});
    EXPECT_TRUE(overridden.Log().WaitForPrefix("Listening on 127.0.0.1:"));
}

// The file's real driver refuses the simulated device's options that the tests give; the command
// line's driver wins over it.
TEST(Settings, TheCommandLinesDriverWinsOverTheFiles) {
    ConfigHome config("driver = \"linux\"\n");
    Tellgate refused({}, 0, "", {config.Variable()});
    EXPECT_EQ(refused.WaitForExit(), 2);
    ASSERT_TRUE(refused.Errors().WaitForEnd());
    EXPECT_THAT(refused.Errors().Lines(),
                ElementsAre("tellgate: --sim-trace applies to --driver sim only (driver = "
                            "\"linux\" in " +
                            config.File() + ")"));

    Tellgate simulated({"--driver", "sim"}, 0, "", {config.Variable()});
    EXPECT_TRUE(simulated.Log().WaitFor("Found USB SpeechMike Pro 6284"));
}

// The [buttons] table through the real binary: its bindings type while no client is connected,
// in the order a held shortcut needs, and a connected client alone gets the buttons.
TEST(ButtonsWithoutClient, TypeTapsAndHoldsUntilAClientConnects) {
    ConfigHome config("[buttons]\nplay = \"q\"\nfrwd = { shortcut = \"left+ctrl\", hold = true }\n");
    Tellgate tellgate({}, 0, "", {config.Variable()});
    ASSERT_TRUE(tellgate.Log().WaitFor(
        "Buttons while no client is connected: play types q, frwd holds left+ctrl."));
    auto sim = [&](const char* verb, const char* button) {
        EXPECT_EQ(tellgate.Cli({"sim", verb, button}).status, 0) << verb << " " << button;
    };
    auto recorded = [&](std::vector<std::string> expected) {
        EXPECT_TRUE(e2e::Eventually([&] { return tellgate.KeyRecord() == expected; }))
            << testing::PrintToString(tellgate.KeyRecord());
    };
    sim("press", "frwd");
    recorded({"0x11 down", "0x25 down"});
    sim("press", "play");
    sim("release", "play");
    sim("release", "frwd");
    const std::vector<std::string> typed = {"0x11 down", "0x25 down", "0x51 down",
                                            "0x51 up",   "0x25 up",   "0x11 up"};
    recorded(typed);

    {
        e2e::Client client(tellgate.Port());
        ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
        sim("press", "play");
        sim("press", "frwd");
        sim("release", "frwd");
        EXPECT_EQ(client.ReadLine(), "PLAY_P");
        EXPECT_EQ(client.ReadLine(), "FRWD_P");
        EXPECT_EQ(client.ReadLine(), "FRWD_R");
        // Each key is typed before its line goes out: nothing came.
        EXPECT_EQ(tellgate.KeyRecord(), typed);
        const size_t from = tellgate.Log().Count();
        client.Close();
        ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect.", from));
    }
    sim("press", "play");
    std::vector<std::string> again = typed;
    again.insert(again.end(), {"0x51 down", "0x51 up"});
    recorded(again);
}

TEST(ButtonsWithoutClient, AMistakeStopsTheStartNamingItsPlace) {
    ConfigHome config("# pedals\n[buttons]\nfrwd = { shortcut = \"left+ctl\", hold = true }\n");
    Tellgate tellgate({}, 0, "", {config.Variable()});
    EXPECT_EQ(tellgate.WaitForExit(), 2);
    ASSERT_TRUE(tellgate.Errors().WaitForEnd());
    EXPECT_THAT(tellgate.Errors().Lines(),
                ElementsAre("tellgate: " + config.File() +
                            ":3:21: buttons.frwd.shortcut: unknown modifier 'ctl' (expected alt, "
                            "ctrl, shift or os)"));
    EXPECT_TRUE(tellgate.Trace().empty());
}

// Files an unlucky user may have as the settings file, through the real program: each start ends
// at once with status 2 and one escaped line that names the file and what is wrong, a FIFO and a
// link to a device among them (they hung or exhausted it).
TEST(Settings, AHostileFileEndsTheStartAtOnceWithItsReason) {
    std::string deep = "a";
    for (int i = 0; i < 35'000; ++i) deep += ".a";
    const struct {
        const char* name;
        std::function<void(const std::string& file)> make;
        std::string error;
    } cases[] = {
        {"fifo", [](const std::string& f) { mkfifo(f.c_str(), 0600); }, ": cannot be read: a FIFO"},
        {"device", [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f); },
         ": cannot be read: a device node"},
        {"endless link", [](const std::string& f) { std::filesystem::create_symlink(f, f); },
         ": cannot be read: Too many levels of symbolic links"},
        {"huge", [](const std::string& f) { std::ofstream(f) << "keys = \"" << std::string(50 << 20, 'x') << "\"\n"; },
         ": cannot be read: larger than 256 kB, which no settings file or profile is"},
        {"deep", [&deep](const std::string& f) { std::ofstream(f) << deep << " = 1\n"; },
         ":1:65: nested too deeply (at most 32 levels of tables, arrays and dotted keys together)"},
        {"NUL", [](const std::string& f) { std::ofstream(f) << "listen = \"127.0.0.1\\u0000x\"\n"; },
         ":1:10: listen: holds a NUL character (U+0000), which no key or value may"},
        {"ESC in a key", [](const std::string& f) { std::ofstream(f) << "\"\\u001b[2J\" = 1\n"; },
         ":1:1: \\x1B[2J: unknown setting (expected one of: keys, layout, driver, listen, port, buttons)"},
        {"line feed in a key", [](const std::string& f) { std::ofstream(f) << "\"a\\nb\\r\\\\c\" = 1\n"; },
         ":1:1: a\\nb\\r\\\\c: unknown setting (expected one of: keys, layout, driver, listen, port, buttons)"},
    };
    for (const auto& c : cases) {
        ConfigHome config;
        c.make(config.File());
        Tellgate tellgate({}, 0, "", {config.Variable()});
        EXPECT_EQ(tellgate.WaitForExit(), 2) << c.name;
        ASSERT_TRUE(tellgate.Errors().WaitForEnd()) << c.name;
        EXPECT_THAT(tellgate.Errors().Lines(), ElementsAre("tellgate: " + config.File() + c.error))
            << c.name;
    }
}

// A layout that xkbcommon cannot compile is named at its place in the file, as other mistakes are.
TEST(Settings, ALayoutThatDoesNotCompileNamesItsPlace) {
    ConfigHome config("# mine\n\nlayout = \"zz\"\n");
    Tellgate tellgate({}, 0, "", {config.Variable()});
    EXPECT_EQ(tellgate.WaitForExit(), 2);
    ASSERT_TRUE(tellgate.Errors().WaitForEnd());
    ASSERT_FALSE(tellgate.Errors().Lines().empty());
    EXPECT_THAT(tellgate.Errors().Lines().front(),
                testing::StartsWith("tellgate: " + config.File() + ":3:1: layout = \"zz\": "));
}

}  // namespace
