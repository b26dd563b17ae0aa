// One device node that Tellgate may read: an evdev event node or a raw HID node, with what
// identifies the device it belongs to. Discovery fills it in; matching and the driver read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/hid/hid_descriptor.h"
#include "platform/linux/profiles/profile.h"

namespace platform {

struct DeviceNode {
    enum class Kind { kEvdev, kHidraw };
    Kind kind = Kind::kEvdev;
    std::string devnode;  // /dev/input/event3, /dev/hidraw0
    std::string syspath;  // names the node in removal events
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::optional<int> interface;  // USB interface number, when on USB
    std::string name;              // as the kernel names the device
    // The report descriptor of the HID device the node belongs to (raw node or event node); none
    // for a device that is not HID or whose descriptor could not be read.
    std::optional<HidDescriptor> hid;
    // Nodes with the same key belong to one device: the USB device, else the HID device, else the
    // input device, so that a device comes and goes in the log once, whatever its nodes.
    std::string deviceKey;
};

bool Matches(const DeviceMatch& match, const DeviceNode& node);
inline const Profile& AsProfile(const Profile& profile) { return profile; }
inline const Profile& AsProfile(const Profile* profile) { return *profile; }
// The profile that a node belongs to: the first of `profiles` (profiles or pointers to them) that
// matches it, in the list's order; null when none does.
template <typename Profiles>
const Profile* MatchingProfile(const Profiles& profiles, const DeviceNode& node) {
    for (const auto& entry : profiles) {
        if (Matches(AsProfile(entry).match, node)) return &AsProfile(entry);
    }
    return nullptr;
}
// Why the profile would misread the node, "" when it would not: a raw node whose descriptor
// numbers its reports while the profile's bytes assume none, or the reverse.
std::string NumberingConflict(const Profile& profile, const DeviceNode& node);
// "05f3:00ff"
std::string VendorProduct(std::uint16_t vendor, std::uint16_t product);
const char* KindName(DeviceNode::Kind kind);
// A node's kind and where it sits, as listed: "raw, interface 3, collection 0xFFA0:0x0001" (an
// event node shows the collections of the HID device it belongs to).
std::string NodePlace(const DeviceNode& node);

}  // namespace platform
