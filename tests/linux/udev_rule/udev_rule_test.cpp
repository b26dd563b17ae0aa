// The udev rule made from profiles: the nodes each profile has Tellgate open, by the HID device's
// ids (so on every bus), on the interface it names, and no others.
#include "platform/linux/udev_rule/udev_rule.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace platform;

namespace {

// One profile, given as the text around a fixed [match], and the rule lines it must lead to.
struct RuleCase {
    const char* what;
    const char* top;       // before [match] vendor = 0x0911, product = 0x0c1c
    const char* rest;      // after it
    const char* expected;  // the lines of the profile, without its comment
};

class UdevRuleLines : public testing::TestWithParam<RuleCase> {};

// Leaves out the frame common to every rule file, so the cases list only lines that depend on the
// profile. A blank line is kept, and would show up as a difference.
std::string ProfileLines(const std::string& rule) {
    std::istringstream in(rule);
    std::string lines;
    for (std::string line; std::getline(in, line);) {
        // "SUBSYSTEM!=" is matched with its operator, because the profile's own lines begin with
        // "SUBSYSTEM==" and must stay.
        bool frame = line.starts_with("#") || line.starts_with("ACTION") ||
                     line.starts_with("SUBSYSTEM!=") || line.starts_with("LABEL");
        if (!frame) lines += line + "\n";
    }
    return lines;
}

TEST_P(UdevRuleLines, GrantWhatTheProfileOpens) {
    // The order matters in TOML: top holds top-level keys and so comes before the header, while
    // rest follows product directly, so "interface = 3" at its start still belongs to [match].
    std::string text = std::string(GetParam().top) +
                       "[match]\nvendor = 0x0911\nproduct = 0x0c1c\n" + GetParam().rest;
    ProfileResult result = ParseProfile(text, "/p/mic.toml", 21);
    ASSERT_TRUE(result.profile) << result.error;
    EXPECT_EQ(ProfileLines(UdevRule({*result.profile})), GetParam().expected) << GetParam().what;
}

// Raw bits and output lamps need the hidraw node, keys and LEDs the event node, and grabbing, the
// default, needs the event nodes as well. With an interface named, the rule takes two steps: the
// first line marks the nodes of the device in ENV, the second tests the mark and bInterfaceNumber.
// One line could not do both, since udev wants KERNELS and ATTRS of a line to match the same
// parent, and the HID device and the USB interface are different parents. The interface is written
// as two digits: 3 becomes "03".
INSTANTIATE_TEST_SUITE_P(
    Cases, UdevRuleLines,
    testing::Values(
        RuleCase{"raw bits, grabbed", "", "[buttons]\nplay = { byte = 1, mask = 1 }\n",
                 "SUBSYSTEM==\"hidraw\", KERNELS==\"*:0911:0C1C.*\", TAG+=\"uaccess\"\n"
                 "SUBSYSTEM==\"input\", KERNEL==\"event*\", KERNELS==\"*:0911:0C1C.*\", "
                 "TAG+=\"uaccess\"\n"},
        RuleCase{"keys, not grabbed: no raw node", "grab = false\n",
                 "[buttons]\nplay = { key = \"KEY_F15\" }\n",
                 "SUBSYSTEM==\"input\", KERNEL==\"event*\", KERNELS==\"*:0911:0C1C.*\", "
                 "TAG+=\"uaccess\"\n"},
        RuleCase{"raw bits on one interface, not grabbed: no event node", "grab = false\n",
                 "interface = 3\n[buttons]\nplay = { byte = 1, mask = 1 }\n",
                 "SUBSYSTEM==\"input|hidraw\", KERNELS==\"*:0911:0C1C.*\", "
                 "ENV{.TELLGATE_DEVICE}=\"0911:0c1c\"\n"
                 "SUBSYSTEM==\"hidraw\", ENV{.TELLGATE_DEVICE}==\"0911:0c1c\", "
                 "ATTRS{bInterfaceNumber}==\"03\", TAG+=\"uaccess\"\n"},
        // Holding the device takes the event nodes of its other interfaces too.
        RuleCase{"lamps on one interface, grabbed", "",
                 "interface = 1\n[lamps]\noff = { output = \"00 02\" }\n",
                 "SUBSYSTEM==\"input|hidraw\", KERNELS==\"*:0911:0C1C.*\", "
                 "ENV{.TELLGATE_DEVICE}=\"0911:0c1c\"\n"
                 "SUBSYSTEM==\"hidraw\", ENV{.TELLGATE_DEVICE}==\"0911:0c1c\", "
                 "ATTRS{bInterfaceNumber}==\"01\", TAG+=\"uaccess\"\n"
                 "SUBSYSTEM==\"input\", KERNEL==\"event*\", KERNELS==\"*:0911:0C1C.*\", "
                 "TAG+=\"uaccess\"\n"},
        RuleCase{"LEDs on one interface, not grabbed", "grab = false\n",
                 "interface = 1\n[lamps]\noff = { leds = [\"LED_MISC\"] }\n",
                 "SUBSYSTEM==\"input|hidraw\", KERNELS==\"*:0911:0C1C.*\", "
                 "ENV{.TELLGATE_DEVICE}=\"0911:0c1c\"\n"
                 "SUBSYSTEM==\"input\", KERNEL==\"event*\", ENV{.TELLGATE_DEVICE}==\"0911:0c1c\", "
                 "ATTRS{bInterfaceNumber}==\"01\", TAG+=\"uaccess\"\n"}));

// Two profiles may share ids and differ only in usage page, which the rule lines do not carry.
// Both are grabbed and both need hidraw, one for a button and one for a lamp, so they ask for the
// same two lines.
TEST(UdevRule, ALineTwoProfilesShareIsWrittenOnce) {
    ProfileResult a = ParseProfile(
        "[match]\nvendor = 0x0911\nproduct = 0x0fa0\nusage_page = 1\n[buttons]\n"
        "play = { byte = 0, mask = 2 }\n",
        "/p/a.toml", 21);
    ProfileResult b = ParseProfile(
        "[match]\nvendor = 0x0911\nproduct = 0x0fa0\nusage_page = 0xFFA0\n[lamps]\n"
        "off = { output = \"00 02\" }\n",
        "/p/b.toml", 21);
    ASSERT_TRUE(a.profile && b.profile);
    std::string rule = UdevRule({*a.profile, *b.profile});
    EXPECT_NE(rule.find("# a\n"), std::string::npos);
    // Every line of b is already there from a, so b gets no heading either.
    EXPECT_EQ(rule.find("# b\n"), std::string::npos) << rule;
    EXPECT_EQ(ProfileLines(rule),
              "SUBSYSTEM==\"hidraw\", KERNELS==\"*:0911:0FA0.*\", TAG+=\"uaccess\"\n"
              "SUBSYSTEM==\"input\", KERNEL==\"event*\", KERNELS==\"*:0911:0FA0.*\", "
              "TAG+=\"uaccess\"\n");
}

}  // namespace
