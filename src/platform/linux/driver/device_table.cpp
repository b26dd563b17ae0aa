/*
 * Applies one node event at a time to a map of devices and collects the actions that follow from
 * it. An event method looks up the node or device, changes its state, and lets Settle derive the
 * rest from the device's nodes; Clear settles presence alone. Opening is a round trip: Settle
 * marks a node kOpening and emits kOpen, and Opened or OpenFailed completes it, or is ignored if
 * the node is no longer kOpening. Settle erases a device left without nodes, so references into
 * the table must not be used after it.
 */
#include "platform/linux/driver/device_table.h"

#include <algorithm>

namespace platform {

namespace {

using Kind = DeviceAction::Kind;
using State = DeviceTable::Node::State;

std::string AccessHint(bool denied) {
    if (!denied) return "";
    return "; the udev rule 70-tellgate-devices.rules gives the user at the seat access to the "
           "devices of the shipped profiles (after installing it, run `sudo udevadm trigger`), "
           "and `tellgate devices` shows what may be opened";
}

bool NamesIds(const Profile& profile, std::uint16_t vendor, std::uint16_t product) {
    return profile.match.vendor == vendor && profile.match.product == product;
}

}  // namespace

DeviceAction DeviceAction::Log(std::string text) {
    DeviceAction action;
    action.text = std::move(text);
    return action;
}

// Only kOpen and kFollow carry the whole node; for the other kinds the syspath is enough to name
// it.
DeviceAction DeviceAction::ForNode(Kind kind, const std::string& key, const DeviceNode& node) {
    DeviceAction action = ForDevice(kind, key);
    action.syspath = node.syspath;
    if (kind == Kind::kOpen || kind == Kind::kFollow) action.node = node;
    return action;
}

DeviceAction DeviceAction::ForDevice(Kind kind, const std::string& key) {
    DeviceAction action;
    action.kind = kind;
    action.key = key;
    return action;
}

std::string DeviceTable::Describe(const std::string& name, std::uint16_t vendor,
                                  std::uint16_t product) {
    return (name.empty() ? std::string("a device") : name) + " (" + VendorProduct(vendor, product) +
           ")";
}

// An event node that is merely held has no profile, so it does not count here even while open.
bool DeviceTable::Reads(const Node& node) {
    return node.state == State::kOpen && node.profile != nullptr;
}

// The linear search keeps the order of the nodes, which a set of pointers would lose; the lists
// are short.
std::vector<const Profile*> DeviceTable::ProfilesOf(const Device& device) {
    std::vector<const Profile*> profiles;
    for (const Node& node : device.nodes) {
        if (node.profile != nullptr &&
            std::find(profiles.begin(), profiles.end(), node.profile) == profiles.end()) {
            profiles.push_back(node.profile);
        }
    }
    return profiles;
}

// Nodes count in whatever state they are, so a profile whose only node failed to open is still in
// use.
std::set<const Profile*> DeviceTable::InUse() const {
    std::set<const Profile*> inUse;
    for (const auto& [key, device] : devices_) {
        for (const Node& node : device.nodes) {
            if (node.profile != nullptr) inUse.insert(node.profile);
        }
    }
    return inUse;
}

const DeviceTable::Device* DeviceTable::Find(const std::string& key) const {
    auto at = devices_.find(key);
    return at != devices_.end() ? &at->second : nullptr;
}

const DeviceTable::Node* DeviceTable::FindNode(const std::string& syspath, std::string* key) const {
    // Locate changes nothing itself, so the cast only lets both lookups share one search.
    return const_cast<DeviceTable*>(this)->Locate(syspath, key);
}

// The map is keyed by device, so a syspath is found by walking every node. `key` is written only
// on a hit, and the pointer holds only until the device's node list changes.
DeviceTable::Node* DeviceTable::Locate(const std::string& syspath, std::string* key) {
    for (auto& [deviceKey, device] : devices_) {
        for (Node& node : device.nodes) {
            if (node.info.syspath != syspath) continue;
            if (key != nullptr) *key = deviceKey;
            return &node;
        }
    }
    return nullptr;
}

// Only a device that some grabbing profile names can come to need its other event nodes held.
bool DeviceTable::GrabbingProfileNames(const DeviceNode& node) const {
    return std::any_of(profiles_.begin(), profiles_.end(), [&](const Profile* profile) {
        return profile->grab && NamesIds(*profile, node.vendor, node.product);
    });
}

DeviceTable::Actions DeviceTable::Added(const DeviceNode& info) {
    Actions out;
    std::string key = info.deviceKey.empty() ? info.syspath : info.deviceKey;
    std::string knownKey;
    if (Node* known = Locate(info.syspath, &knownKey)) {
        // Announced again (udev's change): a node that could not be opened may be now.
        if (known->state == State::kFailed) known->state = State::kClosed;
        // Settles under the key the node was filed with, not the one just computed. The stored
        // info stays as it was, and failedOnce too, so a renewed failure is silent while a success
        // is logged.
        Settle(knownKey, out);
        return out;
    }
    const Profile* profile = match_(info);
    if (profile == nullptr) {
        // Keys that a user mapped on an event node of a device read through its raw node would
        // otherwise reach the focused window: such a node is held while its device is read.
        if (info.kind != DeviceNode::Kind::kEvdev || !GrabbingProfileNames(info)) return out;
    } else if (std::string conflict = NumberingConflict(*profile, info); !conflict.empty()) {
        // This comes before the device is created, so a refused node leaves no empty device
        // behind.
        out.push_back(DeviceAction::Log("Not reading " + info.devnode + " of " +
                                        Describe(info.name, info.vendor, info.product) + ": " +
                                        conflict));
        return out;
    }
    // An existing device keeps the name and ids of its first node; later nodes do not overwrite
    // them.
    auto [at, added] = devices_.try_emplace(key);
    Device& device = at->second;
    if (added) {
        device.name = info.name;
        device.vendor = info.vendor;
        device.product = info.product;
    }
    if (profile != nullptr) {
        // Taken before the node is appended, or its own profile would always be found. Before the
        // announcement no line is needed here, as SettleAnnouncement names the further profiles
        // itself.
        std::vector<const Profile*> before = ProfilesOf(device);
        if (device.profileName.empty()) {
            device.profileName = profile->name;
        } else if (device.announced &&
                   std::find(before.begin(), before.end(), profile) == before.end()) {
            out.push_back(DeviceAction::Log("Device " +
                                            Describe(device.name, device.vendor, device.product) +
                                            " also uses profile " + profile->name));
        }
    }
    Node node;
    node.info = info;
    node.profile = profile;
    device.nodes.push_back(std::move(node));
    // The new node is still kClosed, and Settle decides whether to open it. Example: an event node
    // without a profile is added first and stays closed; the raw node with the buttons gets kOpen;
    // once Opened reports that one, Settle also opens the event node, grabbed, if the profile
    // grabs.
    Settle(key, out);
    return out;
}

DeviceTable::Actions DeviceTable::Removed(const std::string& syspath) {
    Actions out;
    std::string key;
    if (Locate(syspath, &key) == nullptr) return out;
    std::vector<Node>& nodes = devices_.at(key).nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].info.syspath == syspath) {
            Drop(key, i, out);
            break;
        }
    }
    // What remains may now want another state: with the last button node gone, held nodes are
    // closed. With no node left, a present device stops its lamp, is logged as removed, gets kEnd
    // and is erased.
    Settle(key, out);
    return out;
}

DeviceTable::Actions DeviceTable::Opened(const std::string& syspath) {
    Actions out;
    std::string key;
    Node* node = Locate(syspath, &key);
    if (node == nullptr || node->state != State::kOpening) return out;
    node->state = State::kOpen;
    // The earlier failure was logged and the node followed, so the log is set right and the
    // following ended.
    if (node->failedOnce) {
        node->failedOnce = false;
        out.push_back(DeviceAction::Log(
            "Opened " + node->info.devnode + " of " +
            Describe(node->info.name, node->info.vendor, node->info.product) + " after all"));
        out.push_back(DeviceAction::ForNode(Kind::kForget, key, node->info));
    }
    Settle(key, out);
    // A device that appears shows the lamp state of the others at once.
    out.push_back(DeviceAction::ForDevice(Kind::kShowLamp, key));
    return out;
}

DeviceTable::Actions DeviceTable::OpenFailed(const std::string& syspath, const std::string& error,
                                             bool denied, bool gone) {
    Actions out;
    std::string key;
    Node* node = Locate(syspath, &key);
    if (node == nullptr || node->state != State::kOpening) return out;
    if (gone) {
        // udev reports an add once the device has been pulled again: no failure worth a line.
        return Removed(syspath);
    }
    // kFailed keeps Settle from opening the node again at once; only RetryDue or a new
    // announcement puts it back to kClosed.
    node->state = State::kFailed;
    if (!node->failedOnce) {
        node->failedOnce = true;
        // Sent on the first failure only, as the following goes on through later ones. It must
        // precede Settle, which may add kForget if the node is no longer wanted.
        out.push_back(DeviceAction::ForNode(Kind::kFollow, key, node->info));
        const Device& device = devices_.at(key);
        std::string what = Describe(device.name, device.vendor, device.product);
        // The stronger line is for a button node when no other open node delivers buttons;
        // otherwise the device is still read, or only this node's part is lost.
        if (CarriesButtons(*node) && !Reading(device)) {
            out.push_back(DeviceAction::Log(
                "Cannot read " + what + ", so none of its nodes is held: cannot open " +
                node->info.devnode + ": " + error + AccessHint(denied)));
        } else {
            out.push_back(DeviceAction::Log("Cannot open " + node->info.devnode + " of " + what +
                                            ": " + error + AccessHint(denied)));
        }
    }
    Settle(key, out);
    return out;
}

DeviceTable::Actions DeviceTable::RetryDue(const std::string& syspath) {
    Actions out;
    std::string key;
    Node* node = Locate(syspath, &key);
    if (node == nullptr || node->state != State::kFailed) return out;
    // Settle emits kOpen again if the node is still wanted. failedOnce stays set, so another
    // failure adds no line.
    node->state = State::kClosed;
    Settle(key, out);
    return out;
}

DeviceTable::Actions DeviceTable::Asked(const std::string& key, bool running) {
    Actions out;
    auto at = devices_.find(key);
    if (at == devices_.end()) return out;
    // One that could not run (no hook of that name, a node that takes no writes) is not tried
    // again: the device is announced without what it would have said.
    at->second.asking = running;
    // Stops SettleProtocol from asking again, also when the protocol could not run; with asking
    // false, Settle may announce the device right away.
    at->second.asked = true;
    Settle(key, out);
    return out;
}

DeviceTable::Actions DeviceTable::Answered(const std::string& key, const std::string& model) {
    Actions out;
    auto at = devices_.find(key);
    // An answer that comes after the device went, or after kEnd reset it, is dropped.
    if (at == devices_.end() || !at->second.asking) return out;
    Device& device = at->second;
    device.asking = false;
    device.model = model;
    // A model learned after the device was announced has a line of its own.
    if (device.announced && !model.empty()) {
        out.push_back(DeviceAction::Log(
            "Device " + Describe(device.name, device.vendor, device.product) + ": model " + model));
    }
    Settle(key, out);
    return out;
}

DeviceTable::Actions DeviceTable::Reload(const std::vector<DeviceNode>& present) {
    Actions out;
    // A device is read anew where a node of it would now be read with another profile, or with
    // none; the others keep their nodes open, and the buttons held on them.
    std::vector<std::string> stale;
    // Profiles are compared by pointer, and the matcher must already answer from the new ones.
    // Keys are collected first because Settle erases devices, which would break this iteration.
    for (const auto& [key, device] : devices_) {
        if (std::any_of(device.nodes.begin(), device.nodes.end(),
                        [&](const Node& node) { return match_(node.info) != node.profile; })) {
            stale.push_back(key);
        }
    }
    for (const std::string& key : stale) {
        Device& device = devices_.at(key);
        for (const Node& node : device.nodes) {
            if (node.state == State::kOpen)
                out.push_back(DeviceAction::ForNode(Kind::kClose, key, node.info));
            if (node.state == State::kFailed)
                out.push_back(DeviceAction::ForNode(Kind::kForget, key, node.info));
        }
        // Without nodes, Settle ends and erases the device, so Added below builds it afresh with a
        // new first profile and protocol run.
        device.nodes.clear();
        Settle(key, out);
    }
    // Nodes of kept devices pass through here too: Added finds them known, leaves open ones open
    // and retries failed ones.
    for (const DeviceNode& node : present) {
        Actions added = Added(node);
        out.insert(out.end(), added.begin(), added.end());
    }
    return out;
}

// No kClose or kForget is emitted for the nodes; the caller gets at most the one presence change.
DeviceTable::Actions DeviceTable::Clear() {
    Actions out;
    devices_.clear();
    SettlePresence(out);
    return out;
}

// Leaves the device unsettled, perhaps without nodes, so the caller must call Settle next. The
// action copies from the node and so has to precede the erase.
void DeviceTable::Drop(const std::string& key, std::size_t index, Actions& out) {
    std::vector<Node>& nodes = devices_.at(key).nodes;
    if (nodes[index].state == State::kFailed)
        out.push_back(DeviceAction::ForNode(Kind::kForget, key, nodes[index].info));
    nodes.erase(nodes.begin() + static_cast<long>(index));
}

}  // namespace platform
