/*
 * Checks the injector that writes key events to a text file: opening empties the file, each event
 * adds a line with its code in hex and its direction, and a file that cannot be opened gives null
 * and an error.
 */
#include "platform/record/record_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.h"

namespace {

std::string Contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(RecordKeys, WritesOneLinePerEventAtOnce) {
    TempDir dir;
    const std::string path = dir.File("keys.txt");
    std::ofstream(path) << "left from an earlier run\n";
    std::string error;
    auto keys = platform::RecordKeys::Open(path, &error);
    ASSERT_NE(keys, nullptr) << error;
    EXPECT_EQ(Contents(path), "");

    EXPECT_TRUE(keys->Inject(0x08, true));
    // Readable while the injector lives: nothing waits in a buffer.
    EXPECT_EQ(Contents(path), "0x08 down\n");
    EXPECT_TRUE(keys->Inject(0x7C, false));
    EXPECT_TRUE(keys->Inject(0x2E, true));
    EXPECT_EQ(Contents(path), "0x08 down\n0x7C up\n0x2E down\n");
}

TEST(RecordKeys, UnwritableFileIsAnError) {
    TempDir dir;
    std::string error;
    // Open does not create the missing directory, so it fails even though the temporary directory
    // itself is writable.
    EXPECT_EQ(platform::RecordKeys::Open(dir.File("missing/keys.txt"), &error), nullptr);
    EXPECT_THAT(error, testing::HasSubstr("No such file or directory"));
}

}  // namespace
