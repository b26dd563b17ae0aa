// The window program's settings reader and writer, reached through the toml module as the program
// reaches them: nothing of the parser is mapped before the first file is read, and a save writes
// the file as the dialog meant.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "keys/temp_dir.h"
#include "settings.h"

namespace {

bool MapsToml() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/toml.so") != std::string::npos) return true;
    return false;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SettingsThroughTheModule, TheParserLoadsWithTheFirstFileAndASaveWritesOverIt) {
    TempDir dir;
    SettingsSources sources;
    sources.userPath = dir.File("tellgate.toml");
    Write(sources.userPath, "# mine\nport = 1\n");
    EXPECT_FALSE(MapsToml());

    Settings shown = Overlay(sources.beneathUser, ReadSettingsFile(sources.userPath).values);
    EXPECT_EQ(shown.port, 1);
    EXPECT_TRUE(MapsToml());
    Settings chosen = shown;
    chosen.port = 2;
    std::string error;
    ASSERT_TRUE(SaveUserSettings(sources, shown, chosen, &error)) << error;
    EXPECT_EQ(Read(sources.userPath), "# mine\nport = 2\n");

    // A mistake made by hand meanwhile: the file stays as it is, and the reason comes back.
    Write(sources.userPath, "port = \n");
    EXPECT_FALSE(SaveUserSettings(sources, shown, chosen, &error));
    EXPECT_NE(error.find(sources.userPath), std::string::npos) << error;
    EXPECT_EQ(Read(sources.userPath), "port = \n");
}

}  // namespace
