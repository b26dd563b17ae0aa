// The device profiles in use, read again whenever their folders change. A profile stays where it
// is for as long as its file does not change, so that the nodes read with it need not be opened
// again; a file that becomes bad keeps its last good profile in use.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/devices/device_node.h"
#include "platform/linux/profiles/profile.h"
#include "platform/linux/profiles/profile_files.h"

namespace platform {

struct LoadedProfiles {
    // The last folder's first, each folder's in name order: the first that matches a device wins.
    std::vector<Profile> profiles;
    std::vector<std::string> errors;  // one line per file skipped
};

// Reads every *.toml of the folders once, as a ProfileLibrary reads them, for a run that does not
// follow them (`tellgate devices`, the build's udev rule).
LoadedProfiles LoadProfiles(const std::vector<std::string>& folders, std::size_t modelRows);

class ProfileLibrary {
  public:
    struct Reading {
        // What to log of the files that cannot be used, each once until it changes:
        // "PATH:LINE:COLUMN: KEY: what (skipped)", or "(the last good one stays in use)".
        std::vector<std::string> errors;
        std::vector<std::string> changed;  // names of the profiles added, changed or gone
    };
    // Reads every profile of the folders (the last folder's first, see LoadProfiles).
    Reading Read(const std::vector<std::string>& folders, std::size_t modelRows);

    // The profiles in use, the first that matches a device winning.
    const std::vector<const Profile*>& Current() const { return current_; }
    // The first of Current() that matches the node; null when none does.
    const Profile* Matching(const DeviceNode& node) const;
    // Lets go of the profiles that are no longer current and that no node reads with.
    void Prune(const std::set<const Profile*>& inUse);
    void Clear();

  private:
    struct Kept {
        Profile profile;
        std::string text;
        std::size_t folder;
    };
    const Profile* Keep(ProfileFile& file);
    const Kept* CurrentNamed(const std::string& name) const;

    std::list<Kept> kept_;  // a list, so that a profile never moves
    std::vector<const Profile*> current_;
    std::map<std::string, std::string> reported_;  // by path: the error last said of the file
};

}  // namespace platform
