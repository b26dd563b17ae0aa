// Devices coming and going: each node udev announces is taken by the profile that matches it
// (or held back for a grabbing profile's device), a device is announced once and removed with its
// last node read by a profile, and each open node is read on the UI thread's loop, its buttons
// posted to the activated window.
#include <algorithm>

#include "platform/dialog.h"
#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace platform {

std::string LinuxDriver::Describe(const std::string& name, std::uint16_t vendor,
                                  std::uint16_t product) {
    return (name.empty() ? std::string("a device") : name) + " (" + VendorProduct(vendor, product) +
           ")";
}

void LinuxDriver::ReadChanges() {
    for (const NodeChange& change : watch_->Changes()) {
        if (change.added) {
            AddNode(change.node);
        } else {
            RemoveNode(change.node.syspath);
        }
    }
}

void LinuxDriver::AddNode(const DeviceNode& info) {
    std::string key = info.deviceKey.empty() ? info.syspath : info.deviceKey;
    const Profile* profile = library_.Matching(info);
    if (profile == nullptr) {
        HoldBack(key, info);
        return;
    }
    if (std::string conflict = NumberingConflict(*profile, info); !conflict.empty()) {
        Log("Not reading " + info.devnode + " of " +
            Describe(info.name, info.vendor, info.product) + ": " + conflict);
        return;
    }
    auto [at, added] = devices_.try_emplace(key);
    Device& device = at->second;
    if (Node* known = Find(device, info)) {
        // Seen at start-up and then announced, or announced again (udev's change): a node that
        // could not be opened may be now.
        if (!known->source) TryOpen(device, *known);
        return;
    }
    std::string failure;
    bool gone = false;
    std::unique_ptr<NodeSource> source = Open(info, profile->grab, &failure, &gone);
    if (gone) {
        if (added) devices_.erase(at);
        return;
    }
    std::vector<const Profile*> before = ProfilesOf(device);
    // A device whose protocol can say its model is announced once it has (or has not, in time).
    bool asking = source && !profile->protocol.empty() && info.kind == DeviceNode::Kind::kHidraw;
    if (added) {
        device.name = info.name;
        device.vendor = info.vendor;
        device.product = info.product;
        device.profileName = profile->name;
        if (!asking) Announce(device, "");
    } else if (std::find(before.begin(), before.end(), profile) == before.end()) {
        Log("Device " + Describe(device.name, device.vendor, device.product) +
            " also uses profile " + profile->name);
    }
    if (!failure.empty()) Log(failure);
    Insert(device, info, *profile, std::move(source));
    if (!device.announced && !device.protocol) Announce(device, "");  // it could not be asked
    if (profile->grab) Claim(device, key);
}

void LinuxDriver::Announce(Device& device, const std::string& model) {
    std::string what = Describe(device.name, device.vendor, device.product);
    if (device.announced) {
        if (!model.empty()) Log("Device " + what + ": model " + model);
        return;
    }
    device.announced = true;
    Log("Device added: " + what + (model.empty() ? "" : ", model " + model) + ", profile " +
        device.profileName);
}

LinuxDriver::Node* LinuxDriver::Find(Device& device, const DeviceNode& info) {
    for (Node& node : device.nodes) {
        if (node.info.syspath == info.syspath) return &node;
    }
    return nullptr;
}

void LinuxDriver::RemoveNode(const std::string& syspath) {
    for (auto& [key, waiting] : heldBack_) {
        std::erase_if(waiting, [&](const DeviceNode& node) { return node.syspath == syspath; });
    }
    std::erase_if(heldBack_, [](const auto& entry) { return entry.second.empty(); });
    for (auto& [key, device] : devices_) {
        for (std::size_t i = 0; i < device.nodes.size(); ++i) {
            if (device.nodes[i].info.syspath == syspath) {
                DropNode(device, i);
                return;
            }
        }
    }
}

void LinuxDriver::DropNode(Device& device, std::size_t index) {
    Node& node = device.nodes[index];
    retry_->Forget(node.info.syspath);
    if (device.protocol && device.protocol->syspath == node.info.syspath) FinishProtocol(device);
    if (node.source) {
        Unwatch(node);
        // A button held while its device went is let go, so that no press is left hanging.
        Post(node.tracker->ReleaseAll());
    }
    device.nodes.erase(device.nodes.begin() + static_cast<long>(index));
    if (ProfilesOf(device).empty()) {
        Log("Device removed: " + Describe(device.name, device.vendor, device.product) +
            ", profile " + device.profileName);
        StopBlinking(device);
        for (auto at = devices_.begin(); at != devices_.end(); ++at) {
            if (&at->second != &device) continue;
            // Nodes only held wait for their device to be read again.
            for (const Node& held : device.nodes) {
                if (held.source) Unwatch(held);
                heldBack_[at->first].push_back(held.info);
            }
            devices_.erase(at);
            break;
        }
    }
    PresenceMayHaveChanged();
}

void LinuxDriver::Unwatch(const Node& node) {
    if (shell_ != nullptr && node.source) shell_->UnwatchDescriptor(node.source->Fd());
}

void LinuxDriver::ReadNode(std::string syspath) {
    for (auto& [key, device] : devices_) {
        for (std::size_t i = 0; i < device.nodes.size(); ++i) {
            Node& node = device.nodes[i];
            if (node.info.syspath != syspath || !node.source) continue;
            std::vector<DeviceEvent> events;
            bool alive = node.source->Read(*node.tracker, &events);
            Post(events);
            if (!alive) DropNode(device, i);
            return;
        }
    }
}

void LinuxDriver::Watch(Node& node) {
    if (window_ == nullptr || !node.source) return;
    shell_->WatchDescriptor(node.source->Fd(),
                            [this, syspath = node.info.syspath] { ReadNode(syspath); });
}

void LinuxDriver::Post(const std::vector<DeviceEvent>& events) {
    if (window_ == nullptr) return;
    for (const DeviceEvent& event : events)
        window_->PostMessage(WM_DICT_NOTIFY, 0, DictNotifyParam(event.source, event.code));
}

}  // namespace platform
