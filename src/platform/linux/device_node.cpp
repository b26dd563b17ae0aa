/*
 * Matches device nodes to profiles, where the first fit in the list wins, and puts a node's ids
 * and kind into words.
 */
#include "platform/linux/device_node.h"

#include <cstdio>

namespace platform {

bool Matches(const DeviceMatch& match, const DeviceNode& node) {
    if (match.vendor != node.vendor || match.product != node.product) return false;
    if (match.interface && node.interface != match.interface) return false;
    return match.nameContains.empty() || node.name.find(match.nameContains) != std::string::npos;
}

// The result points into `profiles`, so it is valid only while that vector is left unchanged.
const Profile* MatchingProfile(const std::vector<Profile>& profiles, const DeviceNode& node) {
    for (const Profile& profile : profiles) {
        if (Matches(profile.match, node)) return &profile;
    }
    return nullptr;
}

std::string VendorProduct(std::uint16_t vendor, std::uint16_t product) {
    char text[16];
    // Two ids of four hex digits, the colon and the terminator take 10 of the 16 bytes.
    std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
    return text;
}

const char* KindName(DeviceNode::Kind kind) {
    return kind == DeviceNode::Kind::kEvdev ? "input" : "raw";
}

}  // namespace platform
