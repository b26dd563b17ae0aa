/*
 * Decides whether a profile fits a node and, as a separate question that Matches leaves out,
 * whether both agree on report ids.
 */
#include "platform/linux/devices/device_node.h"

namespace platform {

bool Matches(const DeviceMatch& match, const DeviceNode& node) {
    if (match.vendor != node.vendor || match.product != node.product) return false;
    if (match.interface && node.interface != match.interface) return false;
    // A node without a descriptor fails every match that asks for a usage page.
    if (match.usagePage && !(node.hid && node.hid->Has(*match.usagePage, match.usage))) {
        return false;
    }
    return match.nameContains.empty() || node.name.find(match.nameContains) != std::string::npos;
}

std::string NumberingConflict(const Profile& profile, const DeviceNode& node) {
    std::optional<bool> assumed = profile.NumbersReports();
    // No conflict is reported for an event node, a missing descriptor or a profile that assumes
    // neither numbering.
    if (node.kind != DeviceNode::Kind::kHidraw || !node.hid || !assumed ||
        *assumed == node.hid->numbered) {
        return "";
    }
    return node.hid->numbered ? "its reports begin with a report id, but profile " + profile.name +
                                    " reads and writes them without one"
                              : "its reports have no report id, but profile " + profile.name +
                                    " reads and writes them with one";
}

}  // namespace platform
