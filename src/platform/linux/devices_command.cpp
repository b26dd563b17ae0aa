// `tellgate devices`: every event and raw node present, grouped by device, with the profile that
// matches it and whether this user may open it.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <map>

#include "platform/linux/device_commands.h"
#include "platform/linux/node_watch.h"
#include "platform/linux/profile_files.h"

namespace platform {

namespace {

// Tries the node with access(2), which tests for the real user and opens nothing. The text it
// returns is also the verdict: ListDevices compares it with "may open", so the two strings must
// stay alike.
std::string Access(const DeviceNode& node) {
    // Reading is what an event node needs; a raw node is written too (lamps).
    int mode = node.kind == DeviceNode::Kind::kEvdev ? R_OK : R_OK | W_OK;
    if (::access(node.devnode.c_str(), mode) == 0) return "may open";
    return std::string("may not open (") + strerror(errno) + ")";
}

}  // namespace

// Only a failure to create the watch gives 1; skipped profiles, an empty list and nodes that may
// not be opened still end in 0.
int ListDevices(std::size_t modelRows, std::FILE* out) {
    std::string error;
    std::unique_ptr<NodeWatch> watch = CreateUdevWatch(&error);
    if (!watch) {
        std::fprintf(stderr, "tellgate: %s\n", error.c_str());
        return 1;
    }
    LoadedProfiles loaded = LoadProfiles(ProfileFolders(), modelRows);
    for (const std::string& line : loaded.errors) {
        std::fprintf(stderr, "tellgate: device profile %s (skipped)\n", line.c_str());
    }
    std::map<std::string, std::vector<DeviceNode>> devices;
    for (const DeviceNode& node : watch->Present()) {
        // A node without a device key forms a group of its own, under its syspath. The groups come
        // out sorted by key, not in the order the nodes were found.
        devices[node.deviceKey.empty() ? node.syspath : node.deviceKey].push_back(node);
    }
    if (devices.empty()) std::fprintf(out, "No input or raw HID devices are present.\n");
    bool blocked = false;
    for (const auto& [key, nodes] : devices) {
        const DeviceNode& first = nodes.front();
        std::fprintf(out, "%s %s\n", VendorProduct(first.vendor, first.product).c_str(),
                     first.name.c_str());
        for (const DeviceNode& node : nodes) {
            const Profile* profile = MatchingProfile(loaded.profiles, node);
            std::string access = Access(node);
            // A node without a profile may be closed to the user without bringing up the hint
            // below.
            blocked = blocked || (profile != nullptr && access != "may open");
            // The interface is tested for being there, not for its value, so interface 0 is
            // printed too. The temporary strings live until fprintf returns, which keeps their
            // c_str() valid.
            std::fprintf(out, "  %s (%s%s%s) %s, %s\n", node.devnode.c_str(), KindName(node.kind),
                         node.interface ? ", interface " : "",
                         node.interface ? std::to_string(*node.interface).c_str() : "",
                         profile != nullptr ? ("profile " + profile->name).c_str() : "no profile",
                         access.c_str());
        }
    }
    if (blocked) {
        std::fprintf(out,
                     "A device with a profile may not be opened: the udev rule "
                     "70-tellgate-devices.rules gives the user at the seat access (after "
                     "installing it, run `sudo udevadm trigger`).\n");
    }
    return 0;
}

}  // namespace platform
