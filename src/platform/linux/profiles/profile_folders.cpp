// Where the profiles are: kept apart from their reading, which needs libevdev, for --help.
#include "platform/core/program_files.h"
#include "platform/linux/profiles/profile_files.h"

namespace platform {

std::string UserProfileFolder() { return UserConfigFolder() + "/devices"; }

std::vector<std::string> ProfileFolders() {
    // The installed ones, or the source tree's when run from the build tree (scripts/run.sh).
    return {FindProgramFiles().dataDir + "/devices", UserProfileFolder()};
}

}  // namespace platform
