// Where device profiles are found and how the folders combine: the shipped ones first, then the
// user's, a user's file replacing a shipped one of the same name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/profiles/profile.h"

namespace platform {

// The shipped folder (the source tree's data/devices when this program runs from its build tree,
// else the installed one), then ${XDG_CONFIG_HOME:-~/.config}/tellgate/devices.
std::vector<std::string> ProfileFolders();
// The user's folder alone, where `tellgate learn` writes.
std::string UserProfileFolder();

// One profile file as read, whether or not it makes a profile.
struct ProfileFile {
    std::size_t folder;  // its folder's index in the list
    std::string path;
    std::string text;
    std::optional<Profile> profile;
    std::string error;  // when there is no profile: "PATH:LINE:COLUMN: KEY: what", or unreadable
};
// Every *.toml of the folders, folder by folder, each folder's in name order; a missing folder is
// no error. Each is read as ReadConfigFile reads (a FIFO, a device node, a file too large or too
// deeply nested is refused with the reason, as a profile with a mistake is).
std::vector<ProfileFile> ReadProfileFiles(const std::vector<std::string>& folders,
                                          std::size_t modelRows);

}  // namespace platform
