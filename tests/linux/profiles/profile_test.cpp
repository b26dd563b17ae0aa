// Profiles: what a good one gives, the one error line a bad one gets, and how the folders combine.
#include "platform/linux/profiles/profile.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <filesystem>
#include <fstream>

#include "keys/temp_dir.h"
#include "platform/dict_driver.h"
#include "platform/linux/devices/device_node.h"
#include "platform/linux/profiles/profile_files.h"
#include "platform/linux/profiles/profile_library.h"

using namespace platform;

namespace {

// Passed to ParseProfile as the number of model rows, which makes it an exclusive limit: rows 0 to
// 20 are accepted, and the bad case "model = 21" is refused with "from 0 to 20". A change here
// also changes that expected text.
constexpr std::size_t kRows = 21;
// The shortest [match] that parses: both ids are required. Tests append further text to it, so the
// closing newline matters, because the next table header must start on its own line. Only keys of
// [match] or new tables can follow; a top-level key such as grab would be read as part of [match].
constexpr const char* kMatchText = "[match]\nvendor = 1\nproduct = 2\n";

// Uses both kinds of button and all three kinds of lamp write in one text. The top-level keys
// model and grab stand before the first table header because TOML gives every key after a header
// to that table.
const char* kVendorDevice = R"(model = 16
grab = false
[match]
vendor = 0x0911
product = 0x149a
interface = 1
[buttons]
record = { report = 1, byte = 1, mask = 0x04 }
play = { key = "KEY_F15", source = "foot switch" }
[lamps]
off = { output = "01 00" }
rec = { feature = "01 0a ff" }
ins = { leds = ["LED_MISC", "LED_CAPSL"] }
blink_ms = 100
[direct_mode]
on = { output = "05 01" }
)";

TEST(Profile, AGoodProfileGivesEveryPart) {
    // The path supplies the profile's name, here the file name without folder and extension, and
    // the start of any error line. The content comes from the first argument.
    ProfileResult result = ParseProfile(kVendorDevice, "/p/vendor-device.toml", kRows);
    // ASSERT rather than EXPECT, since the next line dereferences the optional; on failure the
    // parser's own error line is printed.
    ASSERT_TRUE(result.profile) << result.error;
    const Profile& p = *result.profile;
    EXPECT_EQ(p.name, "vendor-device");
    EXPECT_EQ(p.match.vendor, 0x0911);
    EXPECT_EQ(p.match.product, 0x149a);
    EXPECT_EQ(p.match.interface, 1);
    EXPECT_EQ(p.modelRow, 16);
    EXPECT_FALSE(p.grab);
    ASSERT_EQ(p.buttons.size(), 2u);
    // In name order (TOML tables keep no order); the profile's default source (microphone) unless
    // the button names its own.
    const ButtonTrigger& play = p.buttons[0];
    // Sorted by name, "play" comes before "record", although the text lists record first.
    const ButtonTrigger& record = p.buttons[1];
    EXPECT_EQ(record.button, "record");
    EXPECT_TRUE(record.raw);
    // The text gives record no press code; ParseProfile fills it in beside the report, byte and
    // mask that were written.
    EXPECT_EQ(record.pressCode, 6);
    EXPECT_EQ(record.source, 1);
    EXPECT_EQ(record.reportId, 1);
    EXPECT_EQ(record.byte, 1u);
    EXPECT_EQ(record.mask, 0x04);
    EXPECT_EQ(play.button, "play");
    EXPECT_FALSE(play.raw);
    EXPECT_EQ(play.key, KEY_F15);
    EXPECT_EQ(play.source, 2);
    EXPECT_EQ(p.lamps.at(LED_OFF).bytes, (std::vector<std::uint8_t>{0x01, 0x00}));
    EXPECT_EQ(p.lamps.at(LED_REC).kind, DeviceWrite::Kind::kFeature);
    EXPECT_EQ(p.lamps.at(LED_REC).bytes, (std::vector<std::uint8_t>{0x01, 0x0a, 0xff}));
    // LED names become the numbers from input-event-codes.h and keep the order of the file:
    // LED_MISC (8) stays ahead of LED_CAPSL (1), so the list is not sorted.
    EXPECT_EQ(p.lamps.at(LED_INS).leds, (std::vector<std::uint16_t>{LED_MISC, LED_CAPSL}));
    EXPECT_EQ(p.blinkMs, 100u);
    // The two halves of [direct_mode] are independent: with only "on" given, the profile is still
    // good and "off" stays empty.
    ASSERT_TRUE(p.directModeOn);
    EXPECT_FALSE(p.directModeOff);
}

// Reads the real files of the source tree, so a profile that no longer fits the parser fails here.
// The folder comes from a macro set outside the code, and the directory iterator throws if it does
// not exist.
TEST(Profile, TheShippedProfilesAndTheTemplateRead) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(TELLGATE_SOURCE_DEVICES_DIR)) {
        files.push_back(entry.path().string());
    }
    // Keeps the loop below from passing without checking anything when the folder holds too few
    // files.
    ASSERT_GE(files.size(), 2u);
    for (const std::string& file : files) {
        std::ifstream in(file);
        // Reads the file to its end; the empty braces make the end-of-stream iterator. A file that
        // could not be opened gives an empty text, which has no [match] and so fails the parse.
        std::string text((std::istreambuf_iterator<char>(in)), {});
        ProfileResult result = ParseProfile(text, file, kRows);
        ASSERT_TRUE(result.profile) << result.error;
        // A shipped profile names a model row, so that "status" finds its device.
        if (file.ends_with(".toml")) {
            EXPECT_TRUE(result.profile->modelRow) << file;
        }
    }
}

// The 9-byte microphones: every button in 0x80 reports only; F1's release has no name.
const char* kSelectedReports = R"(model = 7
report_prefix = "80"
[match]
vendor = 0x0911
product = 0x0c1c
usage_page = 0xFFA0
usage = 1
[buttons]
f1 = { byte = 7, mask = 0x02 }
record = { byte = 8, mask = 0x01 }
play = { byte = 0, mask = 0x01, report_prefix = "" }
stop = { report = 3, byte = 2, mask = 0x02, report_prefix = "9e 01" }
eol = { key = "KEY_F13" }
)";

// The profile's prefix is a default for raw buttons. The five buttons cover inheriting it,
// replacing it, and being an evdev key, to which it does not apply.
TEST(Profile, AReportPrefixHoldsForEveryRawButtonUnlessItsOwnSaysOtherwise) {
    ProfileResult result = ParseProfile(kSelectedReports, "/p/mic.toml", kRows);
    ASSERT_TRUE(result.profile) << result.error;
    const Profile& p = *result.profile;
    EXPECT_EQ(p.match.usagePage, 0xFFA0);
    EXPECT_EQ(p.match.usage, 1);
    // Indexed by name so that the checks do not depend on positions in the sorted list; at()
    // throws if a button is missing, which fails the test.
    std::map<std::string, ButtonTrigger> buttons;
    for (const ButtonTrigger& button : p.buttons) buttons.emplace(button.button, button);
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(buttons.at("f1").prefix, Bytes{0x80});
    EXPECT_EQ(buttons.at("record").prefix, Bytes{0x80});
    EXPECT_EQ(buttons.at("play").prefix, Bytes{});
    // A button's own prefix replaces the profile's instead of being added to it: stop gets 9e 01,
    // not 80 9e 01.
    EXPECT_EQ(buttons.at("stop").prefix, (Bytes{0x9e, 0x01}));
    EXPECT_EQ(buttons.at("eol").prefix, Bytes{});  // an evdev key has no reports
    // No key in the text sets silentRelease. The parser sets it for f1 but not for record, though
    // both are raw buttons with the same prefix.
    EXPECT_TRUE(buttons.at("f1").silentRelease);
    EXPECT_FALSE(buttons.at("record").silentRelease);
    EXPECT_FALSE(buttons.at("eol").silentRelease);
}

// NumbersReports has three answers, worked out from what the profile reads and writes: true,
// false, or nullopt when nothing in it touches a raw report.
TEST(Profile, AssumesNumberedReportsFromItsRawButtonsAndWrites) {
    struct Case {
        const char* parts;
        // nullopt means the profile says nothing either way, which is a different answer from
        // false.
        std::optional<bool> numbered;
    };
    // Keys and LEDs go through evdev and tell nothing. A raw button without "report" means
    // unnumbered, and "report = 2" numbered. For output and feature writes the first byte decides:
    // "00 02 00" starts with 0, so unnumbered, while "05 00" starts with report id 5, so numbered.
    const Case cases[] = {
        {"[buttons]\nplay = { key = \"KEY_F15\" }\n[lamps]\noff = { leds = [] }\n", std::nullopt},
        {"[buttons]\nplay = { byte = 1, mask = 1 }\n", false},
        {"[buttons]\nplay = { report = 2, byte = 1, mask = 1 }\n", true},
        {"[lamps]\noff = { output = \"00 02 00\" }\n", false},
        {"[lamps]\noff = { feature = \"05 00\" }\n", true},
        {"[direct_mode]\non = { output = \"05 01\" }\n", true},
    };
    for (const Case& c : cases) {
        ProfileResult result = ParseProfile(std::string(kMatchText) + c.parts, "/p/n.toml", kRows);
        // Prints the case's text before the parser's error, as all cases share one path and the
        // error alone would not tell which one failed.
        ASSERT_TRUE(result.profile) << c.parts << result.error;
        EXPECT_EQ(result.profile->NumbersReports(), c.numbered) << c.parts;
    }
}

struct BadCase {
    const char* text;
    const char* error;  // the whole error line after the file name
};

// Empty on purpose: it only ties the BadCase parameter type to the suite name used by TEST_P and
// the instantiation below.
class BadProfile : public testing::TestWithParam<BadCase> {};

// A refused text gives no profile and exactly one line of the form path:line:column: key: reason.
// The whole string is compared, so a changed word, position or list of allowed names in the parser
// needs the matching case changed too.
TEST_P(BadProfile, GetsOneErrorWithPlaceAndKey) {
    ProfileResult result = ParseProfile(GetParam().text, "/p/bad.toml", kRows);
    EXPECT_FALSE(result.profile);
    EXPECT_EQ(result.error, std::string("/p/bad.toml:") + GetParam().error);
}

constexpr const char* kMatch = "[match]\nvendor = 1\nproduct = 2\n";

// The position shows what is at fault. A bad value is reported where the value starts: in "vendor
// = 0x10000" that is column 10. An unknown key is reported at the key, and a missing key at the
// table that should hold it, so 4:1 for lamps.off is the [lamps] header. In the nesting case
// [buttons] is level 1, so the a at column 63, the 32nd, is level 33 and the first one over the
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadProfile,
    testing::Values(
        BadCase{"model = 3\n", "1:1: match: missing"},
        BadCase{"[match]\nvendor = 1\n", "1:1: match.product: missing"},
        BadCase{"[match]\nvendor = 0x10000\nproduct = 2\n",
                "2:10: match.vendor: expected a whole number from 0 to 65535"},
        BadCase{"[match]\nvendor = \"05f3\"\nproduct = 2\n",
                "2:10: match.vendor: expected a whole number from 0 to 65535"},
        BadCase{"grap = true\n[match]\nvendor = 1\nproduct = 2\n",
                "1:1: grap: unknown key (expected one of: match, model, grab, source, "
                "report_prefix, protocol, buttons, lamps, direct_mode)"},
        BadCase{"protocol = \"vendor-8-byte\"\n[match]\nvendor = 1\nproduct = 2\n",
                "1:12: protocol: no protocol named 'vendor-8-byte' (protocols: vendor-9-byte)"},
        BadCase{"model = 21\n[match]\nvendor = 1\nproduct = 2\n",
                "1:9: model: expected a whole number from 0 to 20"},
        BadCase{"grab = 1\n[match]\nvendor = 1\nproduct = 2\n",
                "1:8: grab: expected true or false"},
        BadCase{"source = \"pedal\"\n[match]\nvendor = 1\nproduct = 2\n",
                "1:10: source: expected \"microphone\" or \"foot switch\", not \"pedal\""},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[buttons]\nrewind = { key = \"KEY_F1\" }\n",
                "5:10: buttons.rewind: no button of that name (buttons: stop play record insert "
                "eol frwd ffwd priority cc pstoggle trigger direct-stop direct-play direct-record "
                "f1 f2 f3 f4)"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[buttons]\nplay = { key = \"KEY_F99\" }\n",
                "5:16: buttons.play.key: no evdev key named 'KEY_F99'"},
        BadCase{
            "[match]\nvendor = 1\nproduct = 2\n[buttons]\nplay = { key = \"KEY_F1\", byte = 1 }\n",
            "5:8: buttons.play: expected either key (an evdev key) or byte and mask (a raw "
            "report bit)"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[buttons]\nplay = { byte = 1 }\n",
                "5:8: buttons.play.mask: missing"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[buttons]\nplay = { byte = 1, mask = 0 }\n",
                "5:27: buttons.play.mask: expected a whole number from 1 to 255"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[lamps]\nrec = { output = \"01 00\" }\n",
                "4:1: lamps.off: missing (needed once any lamp is given)"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[lamps]\noff = { output = \"1g\" }\n",
                "5:18: lamps.off.output: expected bytes as two hex digits each (\"02 01\"), not "
                "'1g'"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[lamps]\noff = { output = \"\" }\n",
                "5:18: lamps.off.output: expected at least one byte"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[lamps]\noff = { output = \"00\", leds = [] }\n",
                "5:7: lamps.off: expected exactly one of output, feature, leds"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[lamps]\nblink = { output = \"00\" }\n",
                "5:1: lamps.blink: unknown lamp state (expected off, rec, recbl, ins, insbl, cmd, "
                "cmdbl or blink_ms)"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[lamps]\noff = { leds = [\"LED_FOO\"] }\n",
                "5:17: lamps.off.leds: no LED named 'LED_FOO'"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[direct_mode]\nof = { output = \"00\" }\n",
                "5:1: direct_mode.of: unknown key (expected one of: on, off)"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\nusage = 1\n",
                "4:9: match.usage: needs usage_page as well"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\nusage_page = 0x10000\n",
                "4:14: match.usage_page: expected a whole number from 0 to 65535"},
        BadCase{"report_prefix = \"0x80\"\n[match]\nvendor = 1\nproduct = 2\n",
                "1:17: report_prefix: expected bytes as two hex digits each (\"02 01\"), not "
                "'0x80'"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[buttons]\n"
                "play = { key = \"KEY_F1\", report_prefix = \"80\" }\n",
                "5:8: buttons.play: expected either key (an evdev key) or byte and mask (a raw "
                "report bit)"},
        // TOML itself: toml++'s own words after ours, at the place it stopped.
        BadCase{"[match]\nvendor = 1\nproduct = 2\nmodel = \n",
                "4:9: not valid TOML: Error while parsing key-value pair: expected value, saw the "
                "end of the line"},
        BadCase{"[match]\nvendor = 1\nvendor = 2\n",
                "3:10: not valid TOML: Error while parsing key-value pair: cannot redefine "
                "existing integer 'vendor'"},
        // What would cut a value short, or take the parser too deep, is refused before use.
        BadCase{"[match]\nvendor = 1\nproduct = 2\nname = \"Foot\\u0000Pedal\"\n",
                "4:8: match.name: holds a NUL character (U+0000), which no key or value may"},
        BadCase{"[match]\nvendor = 1\nproduct = 2\n[buttons]\na.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a"
                ".a.a.a.a.a.a.a.a.a.a.a = 1\n",
                "5:63: nested too deeply (at most 32 levels of tables, arrays and dotted keys "
                "together)"}));

// Each step changes one condition of the match and keeps the others satisfied, so a refusal can
// have only one cause.
TEST(Profile, AMatchNeedsIdsAndThenInterfaceAndNameIfGiven) {
    DeviceNode node;
    node.vendor = 0x05f3;
    node.product = 0x00ff;
    node.interface = 0;
    node.name = "Acme USB Footpedal Keyboard";
    // Filled by position: vendor, product, interface, name. nullopt for the interface asks for no
    // particular one, so the node's interface 0 is no obstacle.
    DeviceMatch match{0x05f3, 0x00ff, std::nullopt, ""};
    EXPECT_TRUE(Matches(match, node));
    match.product = 0x00fe;
    EXPECT_FALSE(Matches(match, node));
    // Puts the right product back first; otherwise the interface check below would fail for the
    // wrong reason.
    match.product = 0x00ff;
    match.interface = 1;
    EXPECT_FALSE(Matches(match, node));
    match.interface = 0;
    // A part of the node's name is enough: "Footpedal" stands in the middle of "Acme USB Footpedal
    // Keyboard".
    match.nameContains = "Footpedal";
    EXPECT_TRUE(Matches(match, node));
    match.nameContains = "Mouse";
    EXPECT_FALSE(Matches(match, node));
    // A node whose interface is unknown (not on USB) does not match a profile that asks for one.
    node.interface.reset();
    match = {0x05f3, 0x00ff, 0, ""};
    EXPECT_FALSE(Matches(match, node));
}

// The last two fields of DeviceMatch are usage page and usage, compared with the top-level
// collections in the node's HID descriptor. Vendor and product agree throughout, so the
// collections alone decide.
TEST(Profile, AMatchByCollectionNeedsTheNodesDescriptorToHaveIt) {
    DeviceNode node;
    node.vendor = 0x0911;
    node.product = 0x0c1e;
    DeviceMatch vendor{0x0911, 0x0c1e, std::nullopt, "", 0xFFA0, 0x0001};
    // A page without a usage takes any usage on that page, here the collection 0x0001/0x0004. The
    // opposite, a usage without a page, is refused by the parser.
    DeviceMatch gamepad{0x0911, 0x0c1e, std::nullopt, "", 0x0001, std::nullopt};
    // Without a descriptor (not HID, or unreadable) no collection can be told.
    EXPECT_FALSE(Matches(vendor, node));
    // One collection, page 0x0001 with usage 0x0004, and false for numbered reports.
    node.hid = HidDescriptor{{{0x0001, 0x0004, {}}}, false};
    EXPECT_FALSE(Matches(vendor, node));
    EXPECT_TRUE(Matches(gamepad, node));
    // One fitting collection among several is enough; the first one, which does not fit, does no
    // harm.
    node.hid->collections.push_back({0xFFA0, 0x0001, {}});
    EXPECT_TRUE(Matches(vendor, node));
}

// NumberingConflict returns an empty string when there is nothing to report. It gives a text only
// if the node is hidraw, its descriptor is known, the profile assumes a numbering, and the two
// differ; the steps below take these conditions away in turn.
TEST(Profile, ANodeNumberedOtherwiseThanItsProfileAssumesIsNamed) {
    ProfileResult unnumbered =
        ParseProfile(std::string(kMatchText) + "[buttons]\nplay = { byte = 1, mask = 1 }\n",
                     "/p/plain.toml", kRows);
    // A profile with evdev keys only: its NumbersReports is nullopt, so it can never disagree with
    // a node.
    ProfileResult keys =
        ParseProfile(std::string(kMatchText) + "[buttons]\nplay = { key = \"KEY_F15\" }\n",
                     "/p/keys.toml", kRows);
    ASSERT_TRUE(unnumbered.profile && keys.profile);
    DeviceNode node;
    node.kind = DeviceNode::Kind::kHidraw;
    EXPECT_EQ(NumberingConflict(*unnumbered.profile, node), "");  // nothing known of the node
    // The closing true is the descriptor's numbered flag, against the false that "byte = 1"
    // without a report id implies.
    node.hid = HidDescriptor{{{0xFFA0, 1, {1}}}, true};
    EXPECT_EQ(NumberingConflict(*unnumbered.profile, node),
              "its reports begin with a report id, but profile plain reads and writes them "
              "without one");
    EXPECT_EQ(NumberingConflict(*keys.profile, node), "");
    node.hid->numbered = false;
    EXPECT_EQ(NumberingConflict(*unnumbered.profile, node), "");
    node.kind = DeviceNode::Kind::kEvdev;  // an event node hands over keys, not reports
    // Set back to true so that the numbering differs again and only the node's kind can explain
    // the empty answer.
    node.hid->numbered = true;
    EXPECT_EQ(NumberingConflict(*unnumbered.profile, node), "");
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and
// complete when LoadProfiles reads it.
void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// Folders are passed shipped first, user second, and the later folder wins twice: its file
// replaces one of the same name, and its profiles come earlier in the result.
TEST(ProfileFiles, AUsersFileReplacesTheShippedOneGoesFirstAndABadOneIsSkippedAlone) {
    TempDir dir;
    std::string shipped = dir.File("shipped"), user = dir.File("user");
    Write(shipped + "/a.toml", "model = 1\n[match]\nvendor = 1\nproduct = 1\n");
    Write(shipped + "/b.toml", "model = 2\n[match]\nvendor = 2\nproduct = 2\n");
    // Its content is not a valid profile, so reading it would add a second error and break the
    // count below.
    Write(shipped + "/template.toml.example", "not read at all");
    Write(user + "/a.toml", "model = 5\n[match]\nvendor = 1\nproduct = 1\n");
    Write(user + "/bad.toml", "[match]\nvendor = 1\n");
    // Same ids as the shipped b.toml but another file name, so it does not replace b; both are
    // loaded and their order decides.
    Write(user + "/c.toml", "model = 6\n[match]\nvendor = 2\nproduct = 2\n");
    // The last folder does not exist. That is no error, so a user without a profile folder still
    // gets the shipped ones.
    LoadedProfiles loaded = LoadProfiles({shipped, user, dir.File("missing")}, kRows);
    // Five .toml files leave three profiles: the shipped a is replaced and bad is skipped.
    ASSERT_EQ(loaded.profiles.size(), 3u);
    EXPECT_EQ(loaded.profiles[0].name, "a");
    // Row 5 is from the user's a.toml; the shipped one has row 1.
    EXPECT_EQ(loaded.profiles[0].modelRow, 5);
    // The user's own profile for device 2:2 is the one that matches it, before the shipped b.
    EXPECT_EQ(loaded.profiles[1].name, "c");
    EXPECT_EQ(loaded.profiles[2].name, "b");
    ASSERT_EQ(loaded.errors.size(), 1u);
    // ParseProfile's usual line, to which the loader adds "(skipped)".
    EXPECT_EQ(loaded.errors[0], user + "/bad.toml:1:1: match.product: missing (skipped)");
}

}  // namespace
