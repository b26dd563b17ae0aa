// The devices as `tellgate devices` and the Devices dialog list them: grouped by device, each node
// with its place, its profile and its access, and the nodes worth learning pointed out.
#include "platform/linux/devices/device_list.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

DeviceNode Node(const char* devnode, std::uint16_t vendor, std::uint16_t product,
                std::optional<HidDescriptor> hid,
                DeviceNode::Kind kind = DeviceNode::Kind::kHidraw) {
    DeviceNode node;
    node.kind = kind;
    node.devnode = devnode;
    node.syspath = std::string("/sys") + devnode;
    node.vendor = vendor;
    node.product = product;
    node.name = "Device";
    node.deviceKey = "usb-" + std::to_string(vendor) + "-" + std::to_string(product);
    node.hid = std::move(hid);
    return node;
}

const HidDescriptor kVendorMic{{{0xFFA0, 0x0001, {}}}, false};
const HidDescriptor kKeyboard{{{0x0001, 0x0006, {1}}, {0x000C, 0x0001, {2}}}, true};

bool Readable(const DeviceNode& node, std::string* access) {
    bool raw = node.kind == DeviceNode::Kind::kHidraw;
    *access = raw ? "may open" : "may not open (Permission denied)";
    return raw;
}

Profile ProfileFor(const char* name, std::uint16_t vendor, std::uint16_t product,
                   std::optional<std::uint16_t> usagePage = {}) {
    Profile profile;
    profile.name = name;
    profile.match.vendor = vendor;
    profile.match.product = product;
    profile.match.usagePage = usagePage;
    return profile;
}

// "devnode profile learnable" for each node, device by device.
std::string Listing(const std::vector<ListedDevice>& devices) {
    std::string text;
    for (const ListedDevice& device : devices) {
        text += VendorProduct(device.vendor, device.product) + ":";
        for (const ListedNode& listed : device.nodes) {
            text += " " + listed.node.devnode + "[" + listed.profile + "]" +
                    (listed.learnable ? "+learn" : "");
        }
        text += "\n";
    }
    return text;
}

struct ListCase {
    const char* name;
    std::vector<Profile> profiles;
    const char* listed;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class DeviceListing : public testing::TestWithParam<ListCase> {};

// A known microphone (two interfaces), an unknown device with the vendor collection, and an
// ordinary keyboard.
TEST_P(DeviceListing, PointsOutDictationDevicesThatNoProfileDescribes) {
    std::vector<DeviceNode> present{
        Node("/dev/hidraw1", 0x0911, 0x0c1c, kVendorMic),
        Node("/dev/hidraw2", 0x0911, 0x0c1c, kKeyboard),
        Node("/dev/hidraw3", 0x1234, 0x0001, kVendorMic),
        Node("/dev/input/event4", 0x046d, 0xc31c, kKeyboard, DeviceNode::Kind::kEvdev),
    };
    EXPECT_EQ(Listing(GroupDevices(present, GetParam().profiles, Readable)), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceListing,
    testing::Values(
        // Only the vendor collection says a device is one for dictation.
        ListCase{"NoProfiles",
                 {},
                 "046d:c31c: /dev/input/event4[]\n"
                 "0911:0c1c: /dev/hidraw1[]+learn /dev/hidraw2[]\n"
                 "1234:0001: /dev/hidraw3[]+learn\n"},
        // A profile names the microphone, but none of its nodes (another mode of it): all of
        // them are worth learning from.
        ListCase{"DeviceNamedButNoNodeDescribed",
                 {ProfileFor("mic", 0x0911, 0x0c1c, 0xFF00)},
                 "046d:c31c: /dev/input/event4[]\n"
                 "0911:0c1c: /dev/hidraw1[]+learn /dev/hidraw2[]+learn\n"
                 "1234:0001: /dev/hidraw3[]+learn\n"},
        // Once a profile reads the microphone's vendor interface, its keyboard is no news.
        ListCase{"VendorInterfaceDescribed",
                 {ProfileFor("mic", 0x0911, 0x0c1c, 0xFFA0), ProfileFor("other", 0x1234, 0x0001)},
                 "046d:c31c: /dev/input/event4[]\n"
                 "0911:0c1c: /dev/hidraw1[mic] /dev/hidraw2[]\n"
                 "1234:0001: /dev/hidraw3[other]\n"}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(DeviceList, NodesShowTheirPlaceAndAccess) {
    DeviceNode raw = Node("/dev/hidraw2", 0x0911, 0x0c1c, kKeyboard);
    raw.interface = 3;
    std::vector<ListedDevice> devices = GroupDevices(
        {raw, Node("/dev/input/event4", 0x0911, 0x0c1c, std::nullopt, DeviceNode::Kind::kEvdev)},
        {}, Readable);
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_EQ(devices[0].nodes.size(), 2u);
    EXPECT_EQ(NodePlace(devices[0].nodes[0].node),
              "raw, interface 3, collections 0x0001:0x0006 0x000C:0x0001");
    EXPECT_EQ(NodePlace(devices[0].nodes[1].node), "input");
    EXPECT_EQ(devices[0].nodes[1].access, "may not open (Permission denied)");
    EXPECT_FALSE(devices[0].nodes[1].mayOpen);
    EXPECT_EQ(NodePlace(Node("/dev/hidraw1", 1, 2, kVendorMic)), "raw, collection 0xFFA0:0x0001");
}

}  // namespace
