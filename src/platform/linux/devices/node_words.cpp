// A node in words, as the Devices dialog and `tellgate devices` list it.
#include <cstdio>

#include "platform/linux/devices/device_node.h"

namespace platform {

std::string VendorProduct(std::uint16_t vendor, std::uint16_t product) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
    return text;
}

const char* KindName(DeviceNode::Kind kind) {
    return kind == DeviceNode::Kind::kEvdev ? "input" : "raw";
}

std::string NodePlace(const DeviceNode& node) {
    std::string place = KindName(node.kind);
    if (node.interface) place += ", interface " + std::to_string(*node.interface);
    if (node.hid && !node.hid->collections.empty()) {
        place += node.hid->collections.size() == 1 ? ", collection" : ", collections";
        for (const HidCollection& collection : node.hid->collections) {
            // Appended apart: GCC 12 takes " " + a temporary for an overlapping copy (-Wrestrict).
            place += ' ';
            place += UsageName(collection.usagePage, collection.usage);
        }
    }
    return place;
}

}  // namespace platform
