// The driver's profiles: read when it opens, and again whenever their folders change (a profile
// written by `tellgate learn` or by hand takes effect at once), each device that a changed
// profile concerns then being read anew with what matches it now.
#include <algorithm>

#include "platform/linux/driver/linux_driver.h"

namespace platform {

void LinuxDriver::LoadProfiles() {
    // Watched before they are read, so that no change in between goes unseen.
    profileWatch_ = std::make_unique<ProfileWatch>(options_.profileFolders);
    ProfileLibrary::Reading reading =
        library_.Read(options_.profileFolders, options_.queryWords.size());
    for (const std::string& error : reading.errors) Log("Device profile " + error);
    if (library_.Current().empty()) {
        std::string folders;
        for (const std::string& folder : options_.profileFolders) {
            folders += (folders.empty() ? "" : ", ") + folder;
        }
        Log("No device profiles in " + folders + ": no device will be recognised");
    }
}

void LinuxDriver::ReloadProfiles() {
    if (!open_) return;
    ProfileLibrary::Reading reading =
        library_.Read(options_.profileFolders, options_.queryWords.size());
    for (const std::string& error : reading.errors) Log("Device profile " + error);
    if (reading.changed.empty()) return;
    std::string names;
    for (const std::string& name : reading.changed) names += (names.empty() ? "" : ", ") + name;
    Log("Device profiles changed: " + names);

    // A device is read anew where a node of it would now be read with another profile, or with
    // none; the others keep their nodes open, and the buttons held on them.
    std::set<std::string> stale;
    for (const auto& [key, device] : devices_) {
        for (const Node& node : device.nodes) {
            const Profile* now = library_.Matching(node.info);
            bool held = node.profile == &HeldOnly();
            if ((held && now != nullptr) || (!held && node.profile != now)) stale.insert(key);
        }
    }
    ReadAnew(stale);
    for (const DeviceNode& node : watch_->Present()) AddNode(node);
    std::set<const Profile*> inUse;
    for (const auto& [key, device] : devices_) {
        for (const Node& node : device.nodes) inUse.insert(node.profile);
    }
    library_.Prune(inUse);
}

void LinuxDriver::ReadAnew(const std::set<std::string>& deviceKeys) {
    for (const std::string& key : deviceKeys) {
        // Dropping the last node read with a profile removes the device (its held nodes wait
        // for it to come back).
        for (auto at = devices_.find(key); at != devices_.end(); at = devices_.find(key)) {
            std::vector<Node>& nodes = at->second.nodes;
            auto read = std::find_if(nodes.begin(), nodes.end(),
                                     [](const Node& node) { return node.profile != &HeldOnly(); });
            if (read == nodes.end()) break;
            DropNode(at->second, static_cast<std::size_t>(read - nodes.begin()));
        }
    }
}

}  // namespace platform
