// The driver's profiles: read when it opens, and again whenever their folders change (a profile
// written by `tellgate learn` or by hand takes effect at once), each device that a changed
// profile concerns then being read anew with what matches it now.
#include "platform/linux/driver/linux_driver.h"

namespace platform {

void LinuxDriver::LoadProfiles() {
    // Watched before they are read, so that no change in between goes unseen.
    profileWatch_ = std::make_unique<ProfileWatch>(options_.profileFolders);
    ProfileLibrary::Reading reading =
        library_.Read(options_.profileFolders, options_.queryWords.size());
    for (const std::string& error : reading.errors) Log("Device profile " + error);
    table_.SetProfiles(library_.Current());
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

    table_.SetProfiles(library_.Current());
    Do(table_.Reload(watch_->Present()));
    library_.Prune(table_.InUse());
}

}  // namespace platform
