// The device table's policy: from the state of a device's nodes, what each of them should be,
// whether the device is present, when it is asked its model and announced.
#include <algorithm>

#include "platform/linux/driver/device_table.h"

namespace platform {

namespace {

using Kind = DeviceAction::Kind;
using State = DeviceTable::Node::State;

}  // namespace

bool CarriesButtons(const DeviceTable::Node& node) {
    if (node.profile == nullptr) return false;
    bool raw = node.info.kind == DeviceNode::Kind::kHidraw;
    return std::any_of(node.profile->buttons.begin(), node.profile->buttons.end(),
                       [raw](const ButtonTrigger& trigger) { return trigger.raw == raw; });
}

bool DeviceTable::Reading(const Device& device) {
    return std::any_of(device.nodes.begin(), device.nodes.end(), [](const Node& node) {
        return node.state == State::kOpen && CarriesButtons(node);
    });
}

// A device whose profiles read buttons is present only while it is read; one whose profiles
// only light lamps, while a node of it is open. While a node that carries buttons is being
// opened, it stays as it was: a device announced through its lamps' node is not removed and added
// again because its buttons' node comes.
bool DeviceTable::Present(const Device& device) {
    if (!ExpectsButtons(device))
        return std::any_of(device.nodes.begin(), device.nodes.end(), Reads);
    if (Reading(device)) return true;
    bool opening = std::any_of(device.nodes.begin(), device.nodes.end(), [](const Node& node) {
        return node.state == State::kOpening && CarriesButtons(node);
    });
    return opening && device.present;
}

bool DeviceTable::ExpectsButtons(const Device& device) {
    std::vector<const Profile*> own = ProfilesOf(device);
    return std::any_of(own.begin(), own.end(),
                       [](const Profile* profile) { return !profile->buttons.empty(); });
}

// A node that carries buttons, and a raw node (opening one hides nothing from other programs), is
// opened whenever it can be; an event node that is only held or only grabbed for its device, only
// while the device is read.
DeviceTable::Wish DeviceTable::WishFor(const Node& node, const Device& device) {
    if (node.profile == nullptr) {
        std::vector<const Profile*> profiles = ProfilesOf(device);
        bool grabbing = std::any_of(profiles.begin(), profiles.end(),
                                    [](const Profile* profile) { return profile->grab; });
        return {Reading(device) && grabbing, true};
    }
    bool event = node.info.kind == DeviceNode::Kind::kEvdev;
    if (!event || !node.profile->grab) return {true, false};
    if (CarriesButtons(node)) return {true, true};
    // On a device with no buttons to read at all, its lamps are still lit, and nothing grabbed.
    bool reading = Reading(device);
    return {reading || !ExpectsButtons(device), reading};
}

void DeviceTable::Open(const std::string& key, Node& node, bool grab, Actions& out) {
    node.state = State::kOpening;
    node.grabbed = grab;
    DeviceAction action = DeviceAction::ForNode(Kind::kOpen, key, node.info);
    action.grab = grab;
    out.push_back(std::move(action));
}

void DeviceTable::Settle(const std::string& key, Actions& out) {
    auto at = devices_.find(key);
    if (at != devices_.end()) {
        Device& device = at->second;
        SettleNodes(key, device, out);
        bool present = Present(device);
        // Shown when a node opens (Opened); a device no longer present stops blinking.
        if (device.present && !present)
            out.push_back(DeviceAction::ForDevice(Kind::kShowLamp, key));
        device.present = present;
        SettleProtocol(key, device, out);
        SettleAnnouncement(device, out);
        bool profiled = std::any_of(device.nodes.begin(), device.nodes.end(),
                                    [](const Node& node) { return node.profile != nullptr; });
        if (!profiled && !device.profileName.empty()) {
            // Read with no profile now: what the driver keeps for it ends, its next reading starts
            // afresh (a new protocol run, a new first profile).
            out.push_back(DeviceAction::ForDevice(Kind::kEnd, key));
            device.profileName.clear();
            device.model.clear();
            device.asked = device.asking = false;
        }
        if (device.nodes.empty()) devices_.erase(at);
    }
    SettlePresence(out);
}

void DeviceTable::SettleNodes(const std::string& key, Device& device, Actions& out) {
    for (Node& node : device.nodes) {
        Wish wish = WishFor(node, device);
        if (node.state == State::kClosed && wish.open) {
            Open(key, node, wish.grab, out);
        } else if (node.state == State::kOpen && (!wish.open || node.grabbed != wish.grab)) {
            out.push_back(DeviceAction::ForNode(Kind::kClose, key, node.info));
            node.state = State::kClosed;
            if (wish.open) Open(key, node, wish.grab, out);
        } else if (node.state == State::kFailed && !wish.open) {
            out.push_back(DeviceAction::ForNode(Kind::kForget, key, node.info));
            node.state = State::kClosed;
            node.failedOnce = false;
        }
    }
}

// A device whose profile names a protocol is asked through the first raw node of it that opens,
// once; it is announced when the protocol is done.
void DeviceTable::SettleProtocol(const std::string& key, Device& device, Actions& out) {
    if (device.asked || device.asking) return;
    for (const Node& node : device.nodes) {
        if (node.state == State::kOpen && node.profile != nullptr &&
            !node.profile->protocol.empty() && node.info.kind == DeviceNode::Kind::kHidraw) {
            device.asking = true;
            out.push_back(DeviceAction::ForNode(Kind::kAsk, key, node.info));
            return;
        }
    }
}

// "Device added: ..." once it is present and its protocol has said its model or given up;
// "Device removed: ..." once it is no longer present.
void DeviceTable::SettleAnnouncement(Device& device, Actions& out) {
    std::string what = Describe(device.name, device.vendor, device.product);
    if (device.present && !device.asking && !device.announced) {
        device.announced = true;
        out.push_back(DeviceAction::Log("Device added: " + what +
                                        (device.model.empty() ? "" : ", model " + device.model) +
                                        ", profile " + device.profileName));
        for (const Profile* profile : ProfilesOf(device)) {
            if (profile->name != device.profileName) {
                out.push_back(
                    DeviceAction::Log("Device " + what + " also uses profile " + profile->name));
            }
        }
    } else if (!device.present && device.announced) {
        device.announced = false;
        out.push_back(
            DeviceAction::Log("Device removed: " + what + ", profile " + device.profileName));
    }
}

void DeviceTable::SettlePresence(Actions& out) {
    bool any = std::any_of(devices_.begin(), devices_.end(),
                           [](const auto& entry) { return entry.second.present; });
    if (any == anyPresent_) return;
    anyPresent_ = any;
    DeviceAction action;
    action.kind = Kind::kPresence;
    action.present = any;
    out.push_back(std::move(action));
}

}  // namespace platform
