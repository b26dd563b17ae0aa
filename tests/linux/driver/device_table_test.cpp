// The driver's device table, case by case: the profiles in use, then node events one at a time,
// each with what the table says to do. Two devices: a foot pedal read through its raw node (its
// event node sends nothing a profile reads) and a microphone of several interfaces.
#include "platform/linux/driver/device_table.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace platform;

namespace {

const std::map<std::string, std::string> kProfiles = {
    {"pedal",
     "model = 3\n[match]\nvendor = 0x05f3\nproduct = 0x00ff\n"
     "[buttons]\nplay = { byte = 0, mask = 0x02 }\n"},
    {"pedal-free",
     "grab = false\n[match]\nvendor = 0x05f3\nproduct = 0x00ff\n"
     "[buttons]\nplay = { byte = 0, mask = 0x02 }\n"},
    {"mic-pad",
     "[match]\nvendor = 0x0911\nproduct = 0x0fa0\nusage_page = 1\nusage = 4\n"
     "[buttons]\nplay = { byte = 0, mask = 0x02 }\n"},
    {"mic-keys",
     "[match]\nvendor = 0x0911\nproduct = 0x0fa0\nusage_page = 1\nusage = 6\n"
     "[buttons]\nrecord = { key = \"KEY_F13\" }\n"},
    {"mic-leds",
     "[match]\nvendor = 0x0911\nproduct = 0x0fa0\nusage_page = 1\nusage = 6\n"
     "[lamps]\noff = { leds = [] }\nrec = { leds = [\"LED_MISC\"] }\n"},
    {"mic-lamps",
     "protocol = \"vendor-9-byte\"\n"
     "[match]\nvendor = 0x0911\nproduct = 0x0fa0\nusage_page = 0xFFA0\n"
     "[lamps]\noff = { output = \"00 02 00\" }\n"},
};

DeviceNode Node(const std::string& name, DeviceNode::Kind kind, std::uint16_t vendor,
                std::uint16_t product, std::optional<std::uint16_t> usagePage = {},
                std::uint16_t usage = 0) {
    DeviceNode node;
    node.kind = kind;
    node.devnode = "/dev/" + name;
    node.syspath = "/sys/" + name;
    node.vendor = vendor;
    node.product = product;
    bool pedal = vendor == 0x05f3;
    node.name = pedal ? "Pedal" : "Mic";
    node.deviceKey = pedal ? "pedal" : "mic";
    if (usagePage) node.hid = HidDescriptor{{{*usagePage, usage, {}}}, false};
    return node;
}

constexpr auto kRaw = DeviceNode::Kind::kHidraw;
constexpr auto kEvdev = DeviceNode::Kind::kEvdev;

const std::map<std::string, DeviceNode> kNodes = {
    {"raw", Node("raw", kRaw, 0x05f3, 0x00ff)},
    {"event", Node("event", kEvdev, 0x05f3, 0x00ff)},
    {"pad", Node("pad", kRaw, 0x0911, 0x0fa0, 1, 4)},
    {"keys", Node("keys", kEvdev, 0x0911, 0x0fa0, 1, 6)},
    {"vendor", Node("vendor", kRaw, 0x0911, 0x0fa0, 0xFFA0, 1)},
};

const std::string kHint = "; the udev rule 70-tellgate-devices.rules";

// "open raw grab", "log Device added: ...": the node by its name, the access hint shortened.
std::string Render(const DeviceAction& action) {
    using Kind = DeviceAction::Kind;
    std::string node = action.syspath.substr(action.syspath.find_last_of('/') + 1);
    switch (action.kind) {
        case Kind::kOpen:
            return "open " + node + (action.grab ? " grab" : "");
        case Kind::kClose:
            return "close " + node;
        case Kind::kFollow:
            return "follow " + node;
        case Kind::kForget:
            return "forget " + node;
        case Kind::kAsk:
            return "ask " + node;
        case Kind::kShowLamp:
            return "lamp " + action.key;
        case Kind::kEnd:
            return "end " + action.key;
        case Kind::kPresence:
            return action.present ? "present" : "absent";
        case Kind::kLog:
            break;
    }
    std::string text = action.text;
    if (std::size_t hint = text.find(kHint); hint != std::string::npos) {
        text = text.substr(0, hint) + " +hint";
    }
    return "log " + text;
}

struct Step {
    std::string event;  // "add raw", "opened raw", "denied raw", "asked mic yes", ...
    std::vector<std::string> actions;
};

struct TableCase {
    const char* name;
    std::vector<std::string> profiles;
    std::vector<Step> steps;
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class Scenario {
  public:
    explicit Scenario(const std::vector<std::string>& names)
        : table_([this](const DeviceNode& node) -> const Profile* {
              for (const Profile* profile : current_) {
                  if (Matches(profile->match, node)) return profile;
              }
              return nullptr;
          }) {
        SetProfiles(names);
    }

    void SetProfiles(const std::vector<std::string>& names) {
        current_.clear();
        for (const std::string& name : names) {
            // A profile whose file has not changed stays the same object, as in the library.
            std::unique_ptr<Profile>& kept = kept_[name];
            if (!kept) {
                ProfileResult parsed = ParseProfile(kProfiles.at(name), "/p/" + name + ".toml", 21);
                EXPECT_TRUE(parsed.profile) << parsed.error;
                kept = std::make_unique<Profile>(parsed.profile.value_or(Profile{}));
            }
            current_.push_back(kept.get());
        }
        table_.SetProfiles(current_);
    }

    std::vector<std::string> Run(const std::string& event) {
        std::istringstream words(event);
        std::string verb, name, more;
        words >> verb >> name;
        std::getline(words >> std::ws, more);
        const std::string syspath = "/sys/" + name;
        DeviceTable::Actions actions;
        if (verb == "add") {
            present_.push_back(kNodes.at(name));
            actions = table_.Added(kNodes.at(name));
        } else if (verb == "remove") {
            std::erase_if(present_, [&](const DeviceNode& n) { return n.syspath == syspath; });
            actions = table_.Removed(syspath);
        } else if (verb == "opened") {
            actions = table_.Opened(syspath);
        } else if (verb == "denied" || verb == "fails" || verb == "gone") {
            actions = table_.OpenFailed(syspath,
                                        verb == "denied" ? "Permission denied" : "No such device",
                                        verb == "denied", verb == "gone");
        } else if (verb == "retry") {
            actions = table_.RetryDue(syspath);
        } else if (verb == "asked") {
            actions = table_.Asked(name, more == "yes");
        } else if (verb == "answered") {
            actions = table_.Answered(name, more);
        } else if (verb == "reload") {
            // "reload mic-pad mic-keys": those profiles in use from now on.
            std::vector<std::string> names{name};
            for (std::istringstream rest(more); rest >> more;) names.push_back(more);
            SetProfiles(names);
            actions = table_.Reload(present_);
        } else {
            ADD_FAILURE() << "no such event: " << event;
        }
        std::vector<std::string> rendered;
        for (const DeviceAction& action : actions) rendered.push_back(Render(action));
        return rendered;
    }

  private:
    std::map<std::string, std::unique_ptr<Profile>> kept_;
    std::vector<const Profile*> current_;
    std::vector<DeviceNode> present_;
    DeviceTable table_;
};

class DeviceTableTest : public testing::TestWithParam<TableCase> {};

TEST_P(DeviceTableTest, SaysWhatToDoAtEachEvent) {
    Scenario scenario(GetParam().profiles);
    for (const Step& step : GetParam().steps) {
        EXPECT_EQ(scenario.Run(step.event), step.actions) << "at: " << step.event;
    }
}

using V = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceTableTest,
    testing::Values(
        // The pedal's buttons come through its raw node only: while that cannot be opened, its
        // event node is not held either, and the pedal is neither present nor announced.
        TableCase{"AnUnreadableDeviceHoldsNothing",
                  {"pedal"},
                  {{"add event", {}},
                   {"add raw", {"open raw"}},
                   {"denied raw",
                    {"follow raw",
                     "log Cannot read Pedal (05f3:00ff), so none of its nodes is "
                     "held: cannot open /dev/raw: Permission denied +hint"}},
                   {"retry raw", {"open raw"}},
                   {"denied raw", {}},  // said once
                   {"retry raw", {"open raw"}},
                   {"opened raw",
                    {"log Opened /dev/raw of Pedal (05f3:00ff) after all", "forget raw",
                     "open event grab", "log Device added: Pedal (05f3:00ff), profile pedal",
                     "present", "lamp pedal"}},
                   {"opened event", {"lamp pedal"}},
                   {"remove raw",
                    {"close event", "lamp pedal",
                     "log Device removed: Pedal (05f3:00ff), profile "
                     "pedal",
                     "absent"}},
                   {"remove event", {"end pedal"}}}},
        TableCase{
            "AnEventNodeThatComesLaterIsHeldAtOnce",
            {"pedal"},
            {{"add raw", {"open raw"}},
             {"opened raw",
              {"log Device added: Pedal (05f3:00ff), profile pedal", "present", "lamp pedal"}},
             {"add event", {"open event grab"}},
             {"fails event",
              {"follow event", "log Cannot open /dev/event of Pedal (05f3:00ff): No such device"}},
             {"remove event", {"forget event"}}}},
        // Nothing is grabbed, so every node opens at once; the device is present once read.
        TableCase{"AProfileThatDoesNotGrabOpensEveryNodeAtOnce",
                  {"pedal-free"},
                  {{"add event", {"open event"}},
                   {"opened event", {"lamp pedal"}},
                   {"add raw", {"open raw"}},
                   {"opened raw",
                    {"log Device added: Pedal (05f3:00ff), profile pedal-free", "present",
                     "lamp pedal"}}}},
        // An event node no profile reads is held for a device read by a grabbing profile, only
        // while it is read.
        TableCase{"AnotherInterfaceIsHeldWhileTheDeviceIsRead",
                  {"mic-pad"},
                  {{"add keys", {}},
                   {"add pad", {"open pad"}},
                   {"opened pad",
                    {"open keys grab", "log Device added: Mic (0911:0fa0), profile mic-pad",
                     "present", "lamp mic"}},
                   {"opened keys", {"lamp mic"}},
                   {"remove pad",
                    {"close keys", "lamp mic",
                     "log Device removed: Mic (0911:0fa0), profile mic-pad", "end mic", "absent"}},
                   {"add pad", {"open pad"}},
                   {"opened pad",
                    {"open keys grab", "log Device added: Mic (0911:0fa0), profile mic-pad",
                     "present", "lamp mic"}}}},
        // Either of two nodes with buttons reads the device: the one that fails then is named
        // plainly, and the other interface is held all the same.
        TableCase{"OneOfTwoButtonNodesReadsTheDevice",
                  {"mic-pad", "mic-keys"},
                  {{"add pad", {"open pad"}},
                   {"opened pad",
                    {"log Device added: Mic (0911:0fa0), profile mic-pad", "present", "lamp mic"}},
                   {"add keys",
                    {"log Device Mic (0911:0fa0) also uses profile mic-keys", "open keys grab"}},
                   {"denied keys",
                    {"follow keys",
                     "log Cannot open /dev/keys of Mic (0911:0fa0): Permission denied +hint"}}}},
        // A device whose profiles read no buttons (lamps only) is present while a node of it is
        // open, and has no keys of its that Tellgate reads, so nothing of it is grabbed.
        TableCase{
            "ALampOnlyDeviceIsNeverGrabbed",
            {"mic-leds"},
            {{"add keys", {"open keys"}},
             {"opened keys",
              {"log Device added: Mic (0911:0fa0), profile mic-leds", "present", "lamp mic"}}}},
        // The protocol runs on the lamps' raw node as soon as it opens; the device is announced
        // once the protocol has answered, with every profile it uses by then.
        TableCase{"TheAnnouncementWaitsForTheModel",
                  {"mic-lamps", "mic-pad"},
                  {{"add vendor", {"open vendor"}},
                   {"opened vendor", {"ask vendor", "present", "lamp mic"}},
                   {"asked mic yes", {}},
                   {"add pad", {"open pad"}},
                   {"opened pad", {"lamp mic"}},
                   {"answered mic LFH3500",
                    {"log Device added: Mic (0911:0fa0), model LFH3500, profile mic-lamps",
                     "log Device Mic (0911:0fa0) also uses profile mic-pad"}}}},
        // A protocol that cannot run is not asked for again.
        TableCase{
            "AProtocolThatCannotRunIsNotRetried",
            {"mic-lamps", "mic-pad"},
            {{"add vendor", {"open vendor"}},
             {"opened vendor", {"ask vendor", "present", "lamp mic"}},
             {"asked mic no", {"log Device added: Mic (0911:0fa0), profile mic-lamps"}},
             {"add pad", {"log Device Mic (0911:0fa0) also uses profile mic-pad", "open pad"}},
             {"opened pad", {"lamp mic"}}}},
        // Present through its lamps' node until its buttons' node turns out unreadable: no
        // longer then, and again once that node opens.
        TableCase{
            "ButtonsThatCannotBeReadTakeTheDeviceAway",
            {"mic-lamps", "mic-pad"},
            {{"add vendor", {"open vendor"}},
             {"opened vendor", {"ask vendor", "present", "lamp mic"}},
             {"asked mic no", {"log Device added: Mic (0911:0fa0), profile mic-lamps"}},
             {"add pad", {"log Device Mic (0911:0fa0) also uses profile mic-pad", "open pad"}},
             {"denied pad",
              {"follow pad",
               "log Cannot read Mic (0911:0fa0), so none of its nodes is held: cannot open "
               "/dev/pad: Permission denied +hint",
               "lamp mic", "log Device removed: Mic (0911:0fa0), profile mic-lamps", "absent"}},
             {"retry pad", {"open pad"}},
             {"opened pad",
              {"log Opened /dev/pad of Mic (0911:0fa0) after all", "forget pad",
               "log Device added: Mic (0911:0fa0), profile mic-lamps",
               "log Device Mic (0911:0fa0) also uses profile mic-pad", "present", "lamp mic"}}}},
        TableCase{"AModelLearnedLaterHasALineOfItsOwn",
                  {"mic-lamps", "mic-pad"},
                  {{"add pad", {"open pad"}},
                   {"opened pad",
                    {"log Device added: Mic (0911:0fa0), profile mic-pad", "present", "lamp mic"}},
                   {"add vendor",
                    {"log Device Mic (0911:0fa0) also uses profile mic-lamps", "open vendor"}},
                   {"opened vendor", {"ask vendor", "lamp mic"}},
                   {"asked mic yes", {}},
                   {"answered mic LFH3500", {"log Device Mic (0911:0fa0): model LFH3500"}}}},
        // udev may report a node's coming only once it has gone again.
        TableCase{
            "ANodeGoneBeforeItOpensIsForgotten",
            {"pedal"},
            {{"add raw", {"open raw"}}, {"gone raw", {"end pedal"}}, {"add raw", {"open raw"}}}},
        // A held node that a profile now reads: its device is read anew, the rest is left be.
        TableCase{
            "AReloadReadsAnewOnlyTheDevicesItConcerns",
            {"mic-pad", "pedal"},
            {{"add pad", {"open pad"}},
             {"opened pad",
              {"log Device added: Mic (0911:0fa0), profile mic-pad", "present", "lamp mic"}},
             {"add keys", {"open keys grab"}},
             {"opened keys", {"lamp mic"}},
             {"add raw", {"open raw"}},
             {"opened raw", {"log Device added: Pedal (05f3:00ff), profile pedal", "lamp pedal"}},
             {"reload mic-pad mic-keys pedal",
              {"close pad", "close keys", "lamp mic",
               "log Device removed: Mic (0911:0fa0), profile mic-pad", "end mic", "open pad",
               "open keys grab"}}}}),
    [](const testing::TestParamInfo<TableCase>& info) { return info.param.name; });

}  // namespace
