// Opening a device's nodes: a node that could not be opened is followed and tried again (udev's
// change events, its permissions changing, a few times after it appears), and the event nodes
// that no profile reads are held while their device is read by a grabbing profile, so that keys
// mapped there reach no other program.
#include <errno.h>

#include <algorithm>

#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace platform {

namespace {

std::string AccessHint(int errorNumber) {
    if (errorNumber != EACCES && errorNumber != EPERM) return "";
    return "; the udev rule 70-tellgate-devices.rules gives the user at the seat access to the "
           "devices of the shipped profiles (after installing it, run `sudo udevadm trigger`), "
           "and `tellgate devices` shows what may be opened";
}

}  // namespace

// Null with the log line on failure; `*gone` when the node no longer exists (udev reports an
// add once the device has been pulled again), which is no failure worth a line. A failure is
// said once: the tries that follow it fail in silence until one succeeds.
std::unique_ptr<NodeSource> LinuxDriver::Open(const DeviceNode& info, bool grab,
                                              std::string* failure, bool* gone) {
    std::string error;
    int errorNumber = 0;
    std::unique_ptr<NodeSource> source = options_.openNode(info, grab, &error, &errorNumber);
    *gone = !source && (errorNumber == ENOENT || errorNumber == ENODEV);
    if (!source && !*gone) {
        *failure = "Cannot open " + info.devnode + " of " +
                   Describe(info.name, info.vendor, info.product) + ": " + error +
                   AccessHint(errorNumber);
        retry_->Follow(info.syspath, info.devnode);
    }
    return source;
}

void LinuxDriver::Insert(Device& device, const DeviceNode& info, const Profile& profile,
                         std::unique_ptr<NodeSource> source) {
    device.nodes.push_back(Node{info, &profile, std::move(source), nullptr});
    if (device.nodes.back().source) Opened(device, device.nodes.back());
}

void LinuxDriver::Opened(Device& device, Node& node) {
    node.tracker = std::make_unique<ButtonTracker>(*node.profile);
    Watch(node);
    if (!node.profile->protocol.empty() && node.info.kind == DeviceNode::Kind::kHidraw &&
        !device.asked) {
        StartProtocol(device, node);
    }
    ShowLamp(device);  // a device that appears shows the lamp state of the others at once
    PresenceMayHaveChanged();
}

// An event node that is only held: it announces nothing.
void LinuxDriver::Hold(Device& device, const DeviceNode& info) {
    if (Node* known = Find(device, info)) {
        if (!known->source) TryOpen(device, *known);
        return;
    }
    std::string failure;
    bool gone = false;
    std::unique_ptr<NodeSource> source = Open(info, true, &failure, &gone);
    if (gone) return;
    if (!failure.empty()) Log(failure);
    Insert(device, info, HeldOnly(), std::move(source));
}

void LinuxDriver::TryOpen(Device& device, Node& node) {
    std::string error;
    int errorNumber = 0;
    node.source = options_.openNode(node.info, node.profile->grab, &error, &errorNumber);
    if (!node.source) return;
    Log("Opened " + node.info.devnode + " of " +
        Describe(node.info.name, node.info.vendor, node.info.product) + " after all");
    retry_->Forget(node.info.syspath);
    Opened(device, node);
}

void LinuxDriver::RetryDue() {
    for (const std::string& syspath : retry_->Due()) {
        for (auto& [key, device] : devices_) {
            for (Node& node : device.nodes) {
                if (node.info.syspath == syspath && !node.source) TryOpen(device, node);
            }
        }
    }
}

// Keys that a user mapped on an event node of a device read through its raw node would
// otherwise reach the focused window: such a node is held while its device is read.
void LinuxDriver::HoldBack(const std::string& key, const DeviceNode& info) {
    if (info.kind != DeviceNode::Kind::kEvdev) return;
    auto at = devices_.find(key);
    if (at != devices_.end()) {
        std::vector<const Profile*> profiles = ProfilesOf(at->second);
        if (std::any_of(profiles.begin(), profiles.end(),
                        [](const Profile* profile) { return profile->grab; })) {
            Hold(at->second, info);
            return;
        }
    }
    // Only a device that some grabbing profile names can come to need it.
    const std::vector<const Profile*>& profiles = library_.Current();
    if (std::none_of(profiles.begin(), profiles.end(), [&info](const Profile* profile) {
            return profile->grab && profile->match.vendor == info.vendor &&
                   profile->match.product == info.product;
        })) {
        return;
    }
    std::vector<DeviceNode>& waiting = heldBack_[key];
    if (std::none_of(waiting.begin(), waiting.end(),
                     [&info](const DeviceNode& node) { return node.syspath == info.syspath; })) {
        waiting.push_back(info);
    }
}

void LinuxDriver::Claim(Device& device, const std::string& key) {
    auto waiting = heldBack_.find(key);
    if (waiting == heldBack_.end()) return;
    std::vector<DeviceNode> nodes = std::move(waiting->second);
    heldBack_.erase(waiting);
    for (const DeviceNode& info : nodes) Hold(device, info);
}

}  // namespace platform
