// Learning from what a device's nodes send: exactly the buttons pressed, whichever nodes saw them,
// whatever other reports come between, and a profile that reads back.
#include "platform/linux/learn/learn_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/model_table.h"
#include "keys/temp_dir.h"
#include "platform/linux/learn/profile_writer.h"
#include "platform/linux/profiles/profile.h"

using namespace platform;

namespace {

// One step of a user at the device: what the nodes had to read at one time, or a skip.
struct Step {
    bool skip = false;
    std::vector<LearnInput> batch;
};

Step Skip() { return {true, {}}; }
Step Read(std::vector<LearnInput> batch) { return {false, std::move(batch)}; }
LearnInput Key(std::size_t node, std::uint16_t code, int value) {
    return LearnInput::Key(node, code, value);
}
LearnInput Report(std::size_t node, std::vector<std::uint8_t> bytes) {
    return LearnInput::Report(node, std::move(bytes));
}
// A report of the 9-byte microphone protocol: its kind, then bytes 7 and 8 (the button mask).
LearnInput Mic(std::uint8_t kind, std::uint8_t byte7, std::uint8_t byte8) {
    return Report(0, {kind, 0, 0, 0, 0, 0, 0, byte7, byte8});
}

LearnNode Node(DeviceNode::Kind kind, bool numbered = false) {
    LearnNode node;
    node.info.kind = kind;
    node.info.vendor = 0x05f3;
    node.info.product = 0x00ff;
    node.info.name = "Foot Pedal";
    node.numbered = numbered;
    return node;
}
const LearnNode kEvent = Node(DeviceNode::Kind::kEvdev);
const LearnNode kRaw = Node(DeviceNode::Kind::kHidraw);
const LearnNode kNumbered = Node(DeviceNode::Kind::kHidraw, true);

// What was learned, one "button: trigger" a line.
std::string Play(LearnEngine& engine, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (step.skip) {
            engine.Skip();
        } else {
            engine.Read(step.batch);
        }
    }
    std::string learned;
    for (const LearnedButton& button : engine.Learned()) {
        learned += button.button + ": " + engine.TriggerText(button) + "\n";
    }
    return learned;
}

struct LearnCase {
    const char* name;
    std::vector<LearnNode> nodes;
    std::vector<Step> steps;
    const char* learned;
};

void PrintTo(const LearnCase& c, std::ostream* out) { *out << c.name; }

class Learning : public testing::TestWithParam<LearnCase> {};

TEST_P(Learning, LearnsExactlyTheButtonsPressed) {
    LearnEngine engine(GetParam().nodes);
    EXPECT_EQ(Play(engine, GetParam().steps), GetParam().learned);
}

// The buttons are asked for in the device's order: stop, play, record, insert, eol, frwd, ...
INSTANTIATE_TEST_SUITE_P(
    Cases, Learning,
    testing::Values(
        // One press shows on the event node and the raw node: the key, and only once, even where
        // the raw node's release is read only after the event node's.
        LearnCase{"PedalWithEventAndRawNode",
                  {kEvent, kRaw},
                  {Read({Report(1, {0x01}), Key(0, BTN_0, 1)}), Read({Key(0, BTN_0, 0)}),
                   Read({Report(1, {0x00})}),
                   Read({Report(1, {0x02}), Key(0, BTN_1, 1), Report(1, {0x00}), Key(0, BTN_1, 0)}),
                   Read({Report(1, {0x04}), Key(0, BTN_2, 1)}),
                   Read({Report(1, {0x00}), Key(0, BTN_2, 0)})},
                  "stop: key = \"BTN_0\"\nplay: key = \"BTN_1\"\nrecord: key = \"BTN_2\"\n"},
        // Nothing is learned while the key is down; its release ends the press.
        LearnCase{
            "KeyIsLearnedWhenItComesUp",
            {kEvent},
            {Read({Key(0, KEY_F14, 1)}), Read({Key(0, KEY_F14, 2)}), Read({Key(0, KEY_F14, 0)})},
            "stop: key = \"KEY_F14\"\n"},
        // A key down before learning began, or while an earlier button was asked for, is no press.
        LearnCase{"KeyHeldFromBeforeIsNoPress",
                  {kEvent},
                  {Read({Key(0, KEY_F13, 0)}), Read({Key(0, KEY_F14, 1)}), Skip(),
                   Read({Key(0, KEY_F14, 0)}), Read({Key(0, KEY_F15, 1), Key(0, KEY_F15, 0)})},
                  "play: key = \"KEY_F15\"\n"},
        // A key that has no name (0x54) could not be written in the profile: no button.
        LearnCase{"KeyWithoutANameIsNoButton",
                  {kEvent},
                  {Read({Key(0, 0x54, 1), Key(0, 0x54, 0)}),
                   Read({Key(0, KEY_F14, 1), Key(0, KEY_F14, 0)})},
                  "stop: key = \"KEY_F14\"\n"},
        // A raw pedal: its first report is already a press (nothing is sent at rest).
        LearnCase{"RawPedalMaskInTheFirstByte",
                  {kRaw},
                  {Read({Report(0, {0x01})}), Read({Report(0, {0x00})}),
                   Read({Report(0, {0x02}), Report(0, {0x00})})},
                  "stop: report = 0, byte = 0, mask = 0x01\n"
                  "play: report = 0, byte = 0, mask = 0x02\n"},
        // Kind bytes of other reports come between presses (pick-up, battery, a command's
        // answer); the mask is in bytes 7 and 8 of the 0x80 reports alone.
        LearnCase{
            "NineByteMicrophoneWithOtherReports",
            {kRaw},
            {Read({Mic(0x9E, 0, 0)}), Read({Mic(0x80, 0, 0x02)}), Read({Mic(0x80, 0, 0)}),
             Read({Report(0, {0x94, 0, 0, 0, 0, 0x50, 0x01, 0, 0})}),
             Read({Mic(0x80, 0, 0x04), Mic(0x80, 0, 0)}),
             Read({Report(0, {0x94, 0, 0, 0, 0, 0x4F, 0x03, 0, 0})}), Read({Mic(0x9E, 0, 0x01)}),
             Read({Mic(0x80, 0, 0x01)}), Read({Mic(0x80, 0, 0)}), Read({Mic(0x9E, 0, 0)}),
             Read({Report(0, {0x83, 0, 0, 0, 0, 0, 0, 0x12, 0x80})})},
            "stop: report = 0, byte = 8, mask = 0x02, report_prefix = \"80\"\n"
            "play: report = 0, byte = 8, mask = 0x04, report_prefix = \"80\"\n"
            "record: report = 0, byte = 8, mask = 0x01, report_prefix = \"80\"\n"},
        // A slide switch's position (stop, byte 8 bit 0x02) is on in every report: F1 alone is
        // learned, and the position presses nothing.
        LearnCase{"SlideSwitchPositionIsNoPress",
                  {kRaw},
                  {Read({Mic(0x80, 0x02, 0x02)}), Read({Mic(0x80, 0, 0x02)})},
                  "stop: report = 0, byte = 7, mask = 0x02\n"},
        // With numbered reports the id is no button, and a report of another id on its own
        // (one that never changes) presses nothing.
        LearnCase{"NumberedReports",
                  {kNumbered},
                  {Read({Report(0, {0x02, 0x7F}), Report(0, {0x01, 0x00, 0x04})}),
                   Read({Report(0, {0x02, 0x7F}), Report(0, {0x01, 0x00, 0x00})})},
                  "stop: report = 1, byte = 2, mask = 0x04\n"},
        // A gamepad's mask fills bytes 0 and 1: a button in byte 0 shows the first byte is data,
        // so no button is told apart by it.
        LearnCase{"GamepadMaskInTwoBytes",
                  {kRaw},
                  {Read({Report(0, {0x01, 0x00}), Report(0, {0x00, 0x00})}),
                   Read({Report(0, {0x00, 0x04}), Report(0, {0x00, 0x00})})},
                  "stop: report = 0, byte = 0, mask = 0x01\n"
                  "play: report = 0, byte = 1, mask = 0x04\n"}),
    [](const testing::TestParamInfo<LearnCase>& info) { return info.param.name; });

TEST(LearnEngine, AsksForEveryButtonOnceInTheDevicesOrder) {
    LearnEngine engine({kEvent});
    std::vector<std::string> asked;
    while (auto button = engine.Asking()) {
        asked.push_back(*button);
        engine.Skip();
    }
    EXPECT_EQ(asked.front(), "stop");
    EXPECT_EQ(asked.size(), 18u);
    EXPECT_EQ(asked.back(), "f4");
    // Once all are asked, nothing more is learned.
    EXPECT_FALSE(engine.Read({Key(0, KEY_F14, 1), Key(0, KEY_F14, 0)}));
}

TEST(LearnEngine, ProfileReadsBackWithTheLearnedButtons) {
    LearnNode node = kRaw;
    node.info.name = "Foot: Pedal!";
    LearnEngine engine({kEvent, node});
    engine.Read({Key(0, KEY_F14, 1), Key(0, KEY_F14, 0)});
    engine.Skip();
    engine.Read({Report(1, {0x04}), Report(1, {0x00})});
    std::string name = DefaultProfileName(engine.Nodes().front().info);
    EXPECT_EQ(name, "foot-pedal-05f3-00ff");

    for (bool footSwitch : {false, true}) {
        ProfileResult read =
            ParseProfile(engine.ProfileText(footSwitch), name + ".toml", ModelTable().size());
        ASSERT_TRUE(read.profile) << read.error;
        const Profile& profile = *read.profile;
        EXPECT_EQ(profile.match.vendor, 0x05f3);
        EXPECT_EQ(profile.match.product, 0x00ff);
        EXPECT_EQ(profile.modelRow, footSwitch ? 3 : 7);
        ASSERT_EQ(profile.buttons.size(), 2u);
        auto button = [&profile](const std::string& name) {
            for (const ButtonTrigger& trigger : profile.buttons)
                if (trigger.button == name) return trigger;
            return ButtonTrigger{};
        };
        EXPECT_EQ(button("stop").key, KEY_F14);
        EXPECT_FALSE(button("stop").raw);
        EXPECT_TRUE(button("record").raw);
        EXPECT_EQ(button("record").mask, 0x04);
        EXPECT_EQ(button("record").source, footSwitch ? 2 : 1);
    }
}

// A device names itself: a name that holds line ends must not add lines that read back as keys.
TEST(LearnEngine, TheDevicesNameStaysWithinItsComment) {
    LearnNode node = kRaw;
    node.info.name = "Pedal\ngrab = false\r\nprotocol = \"vendor9\"\n\x1b[2J\xe2\x80\xae";
    LearnEngine engine({node});
    engine.Read({Report(1, {0x04}), Report(1, {0x00})});
    const std::string text = engine.ProfileText(false);
    EXPECT_THAT(text,
                testing::StartsWith("# Written by `tellgate learn` for Pedal\\ngrab = false\\r"
                                    "\\nprotocol = \"vendor9\"\\n\\x1B[2J\\u202E (05f3:00ff).\n"));
    ProfileResult read = ParseProfile(text, "pedal.toml", ModelTable().size());
    ASSERT_TRUE(read.profile) << read.error;
    EXPECT_TRUE(read.profile->grab);
    EXPECT_EQ(read.profile->protocol, "");
}

TEST(LearnEngine, ProfileMatchesTheInterfaceThatCarriesTheButtons) {
    // A microphone's vendor interface and its keyboard interface, each with a raw node.
    LearnNode vendor = kRaw;
    vendor.info.hid = HidDescriptor{{{0xFFA0, 0x0001, {}}}, false};
    LearnNode keyboard = kRaw;
    keyboard.info.hid = HidDescriptor{{{0x0001, 0x0006, {}}}, false};
    for (bool twoInterfaces : {true, false}) {
        std::vector<LearnNode> nodes{vendor};
        if (twoInterfaces) nodes.push_back(keyboard);
        LearnEngine engine(nodes);
        engine.Read({Mic(0x80, 0, 0x02), Mic(0x80, 0, 0)});
        ProfileResult read =
            ParseProfile(engine.ProfileText(false), "mic.toml", ModelTable().size());
        ASSERT_TRUE(read.profile) << read.error;
        EXPECT_TRUE(Matches(read.profile->match, vendor.info));
        // Named only where it tells the interfaces apart.
        EXPECT_EQ(Matches(read.profile->match, keyboard.info), !twoInterfaces);
    }
}

std::string Contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(WriteProfile, WritesWholeFilesUnderSafeNamesOnly) {
    TempDir dir;
    std::string folder = dir.File("devices");
    const std::string good = "[match]\nvendor = 1\nproduct = 2\n";
    for (const char* bad : {"", "a/b", "../x", ".hidden"}) {
        WrittenProfile written = WriteProfile(folder, bad, good, ModelTable().size());
        EXPECT_TRUE(written.path.empty()) << bad;
        EXPECT_NE(written.error.find("'/'"), std::string::npos) << bad;
    }
    WrittenProfile broken = WriteProfile(folder, "broken", "[match]\n", ModelTable().size());
    EXPECT_TRUE(broken.path.empty());
    EXPECT_NE(broken.error.find("match.vendor"), std::string::npos) << broken.error;

    WrittenProfile first = WriteProfile(folder, "mine", good, ModelTable().size());
    ASSERT_EQ(first.path, folder + "/mine.toml") << first.error;
    const std::string again = good + "# again\n";
    ASSERT_FALSE(WriteProfile(folder, "mine", again, ModelTable().size()).path.empty());
    EXPECT_EQ(Contents(first.path), again);
    // Nothing else is left in the folder (no temporary file).
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);
}

// A name that is taken by something other than a file, or by a link to one (as root, a learned
// profile written through a link to /dev/zero made that node a file), is refused and left as it
// was. A FIFO stands in for the device node here.
TEST(WriteProfile, NothingButAFileIsReplaced) {
    TempDir dir;
    const std::string folder = dir.File("devices");
    std::filesystem::create_directories(folder);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder + "/own.toml").c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, folder + "/linked.toml");
    const std::string good = "[match]\nvendor = 1\nproduct = 2\n";
    for (const char* name : {"own", "linked"}) {
        WrittenProfile written = WriteProfile(folder, name, good, ModelTable().size());
        EXPECT_TRUE(written.path.empty()) << name;
        EXPECT_EQ(written.error, folder + "/" + name + ".toml: cannot be written: a FIFO");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_fifo(folder + "/own.toml"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/linked.toml"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 2u);  // no temporary file left
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), 2);
}

}  // namespace
