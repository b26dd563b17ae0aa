// The window's Devices dialog reaches the driver's code through the linux-driver module, which
// loads the first time the dialog asks for anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <fstream>
#include <string>

#include "device/model_table.h"
#include "keys/temp_dir.h"
#include "platform/driver_backend.h"

namespace {

bool MapsTheModule() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with("/linux-driver.so")) return true;
    return false;
}

TEST(DeviceTools, TheModuleLoadsWhenTheDialogFirstAsksAndAnswersForIt) {
    platform::DeviceTools tools = platform::CreateDeviceTools(ModelTable().size(), false);
    EXPECT_FALSE(MapsTheModule());
    EXPECT_FALSE(tools.usedAtOnce);
    EXPECT_THAT(tools.survey().error, testing::Not(testing::HasSubstr("linux-driver")));
    EXPECT_TRUE(MapsTheModule());

    EXPECT_STREQ(tools.keyName(KEY_F14), "KEY_F14");
    EXPECT_FALSE(tools.profileFolder().empty());
    TempDir dir;
    const std::string folder = dir.File("devices");
    platform::WrittenProfile bad = tools.writeProfile(folder, "../x", "", ModelTable().size());
    EXPECT_TRUE(bad.path.empty());
    platform::WrittenProfile written = tools.writeProfile(
        folder, "mine", "[match]\nvendor = 1\nproduct = 2\n", ModelTable().size());
    EXPECT_EQ(written.path, folder + "/mine.toml") << written.error;
}

}  // namespace
