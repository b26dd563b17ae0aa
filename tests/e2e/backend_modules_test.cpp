// A run loads the libraries of the backends it chooses and no others: they come as modules.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/virtual_display.h"
#include "tellgate_process.h"

using e2e::Tellgate;

namespace {

// The file names of the shared objects the process has mapped.
std::vector<std::string> Mapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> names;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos) names.push_back(line.substr(slash + 1));
    }
    return names;
}

bool MapsOneOf(const std::vector<std::string>& mapped, const std::string& prefix) {
    for (const std::string& name : mapped)
        if (name.starts_with(prefix)) return true;
    return false;
}

struct Choice {
    const char* what;
    std::vector<std::string> args;
    bool display;                     // DISPLAY names a virtual display of its own
    std::vector<std::string> loaded;  // libraries it must map
    std::vector<std::string> absent;  // and those it must not
    const char* settings = nullptr;   // the user's settings file, where there is one
};

const std::vector<std::string> kX11 = {"libX11.so", "libXtst.so", "libxcb.so", "x11.so"};
const std::vector<std::string> kXkb = {"libxkbcommon.so", "xkb.so"};
const std::vector<std::string> kDriver = {"libevdev.so", "libudev.so", "linux-driver.so"};
// The settings file's parser, for a start that has one to read.
const std::vector<std::string> kToml = {"libtomlplusplus.so", "toml.so"};
// Typing on Wayland (their runs are in tests/wayland, which has a compositor and a bus).
const std::vector<std::string> kWayland = {"libwayland-client.so", "wayland.so", "libsystemd.so",
                                           "portal.so"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Modules : public testing::TestWithParam<Choice> {};

TEST_P(Modules, ARunMapsTheLibrariesOfTheBackendsItChoosesOnly) {
    const Choice& run = GetParam();
    VirtualDisplay display;
    std::vector<std::string> environment;
    if (run.display) {
        if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        std::string error;
        ASSERT_TRUE(display.Start(&error)) << error;
        environment.push_back("DISPLAY=" + display.Name());
    }
    const e2e::ConfigHome config(run.settings != nullptr ? std::optional<std::string>(run.settings)
                                                         : std::nullopt);
    environment.push_back(config.Variable());
    Tellgate tellgate(run.args, 0, "", environment);
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    const std::vector<std::string> mapped = Mapped(tellgate.Pid());
    for (const std::string& library : run.loaded)
        EXPECT_TRUE(MapsOneOf(mapped, library)) << run.what << " does not map " << library;
    for (const std::string& library : run.absent)
        EXPECT_FALSE(MapsOneOf(mapped, library)) << run.what << " maps " << library;
}

INSTANTIATE_TEST_SUITE_P(
    EachChoice, Modules,
    testing::Values(
        Choice{"keys recorded, no display",
               {},
               false,
               {},
               Joined(Joined(Joined(Joined(kX11, kXkb), kDriver), kWayland), kToml)},
        // The parser comes with a settings file, and with it no other backend.
        Choice{"a settings file",
               {},
               false,
               kToml,
               Joined(Joined(Joined(kX11, kXkb), kDriver), kWayland),
               "keys = \"none\"\n"},
        // A display that no key backend uses is not even asked.
        Choice{"keys recorded, a display",
               {},
               true,
               {},
               Joined(Joined(Joined(kX11, kXkb), kDriver), kWayland)},
        Choice{"keys by a layout",
               {"--layout", "fr"},
               false,
               kXkb,
               Joined(Joined(kX11, kDriver), kWayland)},
        // The driver's module loads with --driver linux: the virtual machine's tests run it.
        Choice{"keys through XTest",
               {"--keys", "xtest"},
               true,
               kX11,
               Joined(Joined(kXkb, kDriver), kWayland)}),
    [](const testing::TestParamInfo<Choice>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
