/*
 * Shows how one hotkey code becomes a series of key events, by sending codes through an injector
 * that writes each event to a file and reading the lines back. A second injector refuses
 * everything, to show that the series does not depend on the answers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "keys/hotkey.h"
#include "platform/record/record_keys.h"
#include "temp_dir.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class SendHotkeyRecorded : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        keys_ = platform::RecordKeys::Open(path_, &error);
        ASSERT_NE(keys_, nullptr) << error;
    }

    std::vector<std::string> Lines() const {
        std::ifstream file(path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The order of these members matters: path_ is built from dir_, and keys_ is destroyed first,
    // before the directory goes.
    TempDir dir_;
    std::string path_ = dir_.File("keys.txt");
    std::unique_ptr<platform::RecordKeys> keys_;
};

TEST_F(SendHotkeyRecorded, AllModifiersGoDownInTheirOrderAndComeUpReversed) {
    // 0xF0041 is key 0x41 with all four modifier bits: 0x20000 for 0x11, 0x10000 for 0x12, 0x40000
    // for 0x10 and 0x80000 for 0x5B.
    EXPECT_EQ(SendHotkey(*keys_, 0xF0041), 0);
    EXPECT_THAT(Lines(),
                ElementsAre("0x11 down", "0x12 down", "0x10 down", "0x5B down", "0x41 down",
                            "0x41 up", "0x5B up", "0x10 up", "0x12 up", "0x11 up"));
}

TEST_F(SendHotkeyRecorded, PlainKeyGivesExactlyTwoEvents) {
    SendHotkey(*keys_, 0x41);
    EXPECT_THAT(Lines(), ElementsAre("0x41 down", "0x41 up"));
}

// Each modifier alone, to show that every flag maps to its own key.
TEST_F(SendHotkeyRecorded, EachModifierBitPicksItsKey) {
    SendHotkey(*keys_, 0x10070);  // alt+F1
    SendHotkey(*keys_, 0x40020);  // shift+space
    SendHotkey(*keys_, 0x8002E);  // os+full stop
    SendHotkey(*keys_, 0x20041);  // ctrl+a
    EXPECT_THAT(Lines(), ElementsAre("0x12 down", "0x70 down", "0x70 up", "0x12 up",  //
                                     "0x10 down", "0x20 down", "0x20 up", "0x10 up",  //
                                     "0x5B down", "0x2E down", "0x2E up", "0x5B up",  //
                                     "0x11 down", "0x41 down", "0x41 up", "0x11 up"));
}

TEST_F(SendHotkeyRecorded, ZeroAndNegativeCodesTypeNothing) {
    EXPECT_EQ(SendHotkey(*keys_, 0), 0);
    EXPECT_EQ(SendHotkey(*keys_, -1), 0);
    // The top bit makes this code negative, so nothing is typed although the lower bits name a key
    // and all the modifiers.
    EXPECT_EQ(SendHotkey(*keys_, static_cast<std::int32_t>(0x800F0041)), 0);
    EXPECT_THAT(Lines(), IsEmpty());
}

// An injector that refuses every event and counts what it was asked.
class RefusingKeys : public platform::KeyInjector {
  public:
    bool Inject(std::uint16_t, bool) override {
        ++calls;
        return false;
    }
    int calls = 0;
};

TEST(SendHotkey, RefusedEventsDoNotStopTheSeries) {
    RefusingKeys keys;
    EXPECT_EQ(SendHotkey(keys, 0xF0041), 0);
    // Four modifiers and one key, each down and up, make 10 calls. Stopping at a refusal could
    // leave a key held down.
    EXPECT_EQ(keys.calls, 10);
}

}  // namespace
