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

}  // namespace
