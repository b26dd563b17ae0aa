/*
 * Builds a fixed survey of two devices and one profile error, and device tools that serve it, so
 * that dialogs can list and learn devices with none attached. Node makes the device node, Listed
 * adds its profile and access, and SurveyFixture groups the results. In FixtureTools the survey
 * and the learning source are faked, while key names and profile writing are the platform's own
 * functions, so a saved profile is a real file in the given folder. The tools keep the `source`
 * and `released` pointers, so the caller's variables must outlive every call to `open`.
 */
#include "device_fixture.h"

#include "device/model_table.h"

namespace {

using platform::DeviceNode;
using platform::HidDescriptor;

// The syspath and deviceKey are derived: "/dev/hidraw3" gives "/sys/fake/dev/hidraw3", and both
// microphone nodes get the key "usb-Acme Mic" because they share a name.
DeviceNode Node(DeviceNode::Kind kind, const char* devnode, std::uint16_t vendor,
                std::uint16_t product, const char* name, std::optional<int> interface,
                HidDescriptor hid) {
    DeviceNode node;
    node.kind = kind;
    node.devnode = devnode;
    node.syspath = std::string("/sys/fake") + devnode;
    node.vendor = vendor;
    node.product = product;
    node.name = name;
    node.interface = interface;
    node.deviceKey = std::string("usb-") + name;
    node.hid = std::move(hid);
    return node;
}

// The access text follows from mayOpen, so the flag and the words shown for it cannot disagree.
platform::ListedNode Listed(DeviceNode node, const char* profile, bool mayOpen,
                            bool learnable = false) {
    return {std::move(node), profile, mayOpen,
            mayOpen ? "may open" : "may not open (Permission denied)", learnable};
}

}  // namespace

platform::DeviceSurvey SurveyFixture() {
    const HidDescriptor vendor{{{0xFFA0, 0x0001, {}}}, false};
    const HidDescriptor keyboard{{{0x0001, 0x0006, {}}}, false};
    const HidDescriptor consumer{{{0x000C, 0x0001, {}}}, false};
    platform::DeviceSurvey survey;
    platform::ListedDevice mic{0x0911, 0x0c1c, "Acme Mic", {}};
    mic.nodes = {Listed(Node(DeviceNode::Kind::kHidraw, "/dev/hidraw3", 0x0911, 0x0c1c, "Acme Mic",
                             3, vendor),
                        "", true, true),
                 Listed(Node(DeviceNode::Kind::kEvdev, "/dev/input/event9", 0x0911, 0x0c1c,
                             "Acme Mic", 0, keyboard),
                        "", false, true)};
    platform::ListedDevice pedal{0x05f3, 0x00ff, "Foot switch", {}};
    pedal.nodes = {Listed(Node(DeviceNode::Kind::kEvdev, "/dev/input/event7", 0x05f3, 0x00ff,
                               "Foot switch", std::nullopt, consumer),
                          "foot-switch-05f3-00ff", true)};
    survey.devices = {mic, pedal};
    survey.profileErrors = {"/x/broken.toml:1:1: match: missing"};
    return survey;
}

platform::DeviceTools FixtureTools(const QString& folder, FakeLearnSource** source,
                                   bool* released) {
    platform::DeviceTools tools;
    tools.survey = SurveyFixture;
    tools.open = [source, released](const platform::ListedDevice& device,
                                    std::vector<std::string>* notes) {
        // The note names the same node and reason as the survey's unreadable keyboard interface.
        // `notes` is written without a check, so a caller must pass a list.
        notes->push_back("cannot read /dev/input/event9: Permission denied");
        // Just the first node is learned from, which for the microphone is its readable hidraw
        // node.
        std::vector<platform::LearnNode> nodes{{device.nodes.front().node, false}};
        // The raw pointer is stored for the test before ownership moves to the caller, so
        // `*source` is good only while the caller keeps the returned source.
        auto fake = std::make_unique<FakeLearnSource>(nodes, released);
        *source = fake.get();
        *released = false;
        return std::unique_ptr<platform::LearnSource>(std::move(fake));
    };
    tools.profileFolder = [folder] { return folder.toStdString(); };
    tools.keyName = platform::EvdevKeyName;
    tools.writeProfile = platform::WriteProfile;
    tools.modelRows = ModelTable().size();
    tools.usedAtOnce = true;
    return tools;
}
