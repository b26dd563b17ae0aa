// Where the profiles are: kept apart from their reading, which needs libevdev, for --help.
#include <cstdlib>

#include "platform/core/program_files.h"
#include "platform/linux/profiles/profile_files.h"

namespace platform {

std::string UserProfileFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/tellgate/devices";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/tellgate/devices";
}

std::vector<std::string> ProfileFolders() {
    // The installed ones, or the source tree's when run from the build tree (scripts/run.sh).
    return {FindProgramFiles().dataDir + "/devices", UserProfileFolder()};
}

}  // namespace platform
