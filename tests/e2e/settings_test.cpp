// The settings file through the real binary: honoured, beneath the command line, and a mistake in
// it stops the start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tellgate_process.h"

using e2e::Tellgate;
using testing::ElementsAre;

namespace {

// A folder to be XDG_CONFIG_HOME, holding tellgate/tellgate.toml with `text`.
class ConfigHome {
  public:
    explicit ConfigHome(const std::string& text) {
        char dir[] = "/tmp/tellgate-e2e-config-XXXXXX";
        if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = dir;
        std::filesystem::create_directories(dir_ + "/tellgate");
        std::ofstream(File()) << text;
    }
    ~ConfigHome() { std::filesystem::remove_all(dir_); }
    std::string File() const { return dir_ + "/tellgate/tellgate.toml"; }
    std::string Variable() const { return "XDG_CONFIG_HOME=" + dir_; }

  private:
    std::string dir_;
};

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

}  // namespace
