#include "platform/linux/devices/device_list.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/linux/devices/node_watch.h"
#include "platform/linux/profiles/profile_files.h"
#include "platform/linux/profiles/profile_library.h"

namespace platform {

namespace {

// The vendor usage page of the hand microphones' buttons and lamps.
constexpr std::uint16_t kDictationUsagePage = 0xFFA0;

// A device that a profile names by its ids: the shipped profiles name the dictation devices people
// own, a user's those they added.
bool NamedByProfile(const ListedDevice& device, const std::vector<Profile>& profiles) {
    return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& profile) {
        return profile.match.vendor == device.vendor && profile.match.product == device.product;
    });
}

}  // namespace

std::vector<DeviceNode> ListedDevice::Nodes() const {
    std::vector<DeviceNode> nodes;
    for (const ListedNode& listed : this->nodes) nodes.push_back(listed.node);
    return nodes;
}

bool ListedDevice::HasProfile() const {
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const ListedNode& listed) { return !listed.profile.empty(); });
}

bool MayOpen(const DeviceNode& node, std::string* access) {
    // Reading is what an event node needs; a raw node is written too (lamps).
    int mode = node.kind == DeviceNode::Kind::kEvdev ? R_OK : R_OK | W_OK;
    if (::access(node.devnode.c_str(), mode) == 0) {
        *access = "may open";
        return true;
    }
    *access = std::string("may not open (") + strerror(errno) + ")";
    return false;
}

std::vector<ListedDevice> GroupDevices(const std::vector<DeviceNode>& present,
                                       const std::vector<Profile>& profiles,
                                       bool (*mayOpen)(const DeviceNode&, std::string* access)) {
    std::map<std::string, ListedDevice> byKey;
    for (const DeviceNode& node : present) {
        ListedDevice& device = byKey[node.deviceKey.empty() ? node.syspath : node.deviceKey];
        if (device.nodes.empty()) {
            device.vendor = node.vendor;
            device.product = node.product;
            device.name = node.name;
        }
        ListedNode listed;
        listed.node = node;
        if (const Profile* profile = MatchingProfile(profiles, node))
            listed.profile = profile->name;
        listed.mayOpen = mayOpen(node, &listed.access);
        device.nodes.push_back(std::move(listed));
    }
    std::vector<ListedDevice> devices;
    for (auto& [key, device] : byKey) {
        // A known device none of whose nodes a profile reads (another mode, another firmware):
        // every node is worth learning from; else a node of the dictation devices' vendor
        // collection that no profile reads.
        bool known = NamedByProfile(device, profiles) && !device.HasProfile();
        for (ListedNode& listed : device.nodes) {
            const std::optional<HidDescriptor>& hid = listed.node.hid;
            bool vendorPage = hid && hid->Has(kDictationUsagePage, std::nullopt);
            listed.learnable = listed.profile.empty() && (known || vendorPage);
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

DeviceSurvey SurveyDevices(std::size_t modelRows) {
    DeviceSurvey survey;
    std::unique_ptr<NodeWatch> watch = CreateUdevWatch(&survey.error);
    if (!watch) return survey;
    LoadedProfiles loaded = LoadProfiles(ProfileFolders(), modelRows);
    survey.profileErrors = std::move(loaded.errors);
    survey.devices = GroupDevices(watch->Present(), loaded.profiles, MayOpen);
    return survey;
}

}  // namespace platform
