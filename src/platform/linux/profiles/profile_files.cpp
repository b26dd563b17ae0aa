#include "platform/linux/profiles/profile_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/core/program_files.h"

namespace platform {

namespace fs = std::filesystem;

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

std::vector<ProfileFile> ReadProfileFiles(const std::vector<std::string>& folders,
                                          std::size_t modelRows) {
    std::vector<ProfileFile> read;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        std::error_code error;
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folders[index], error)) {
            if (entry.path().extension() == ".toml") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            ProfileFile one{index, file.string(), "", std::nullopt, ""};
            std::ifstream in(file);
            std::stringstream text;
            if (in.is_open()) text << in.rdbuf();
            if (!in.is_open() || in.bad()) {
                one.error = one.path + ": cannot be read";
            } else {
                one.text = text.str();
                ProfileResult result = ParseProfile(one.text, one.path, modelRows);
                one.profile = std::move(result.profile);
                one.error = std::move(result.error);
            }
            read.push_back(std::move(one));
        }
    }
    return read;
}

LoadedProfiles LoadProfiles(const std::vector<std::string>& folders, std::size_t modelRows) {
    // By name, with the index of the folder it came from.
    std::map<std::string, std::pair<std::size_t, Profile>> byName;
    LoadedProfiles loaded;
    for (ProfileFile& file : ReadProfileFiles(folders, modelRows)) {
        if (file.profile) {
            std::string name = file.profile->name;
            byName[name] = {file.folder, std::move(*file.profile)};
        } else {
            loaded.errors.push_back(file.error);
        }
    }
    // A user's profile goes before the shipped ones, so that it wins where both match a device.
    for (std::size_t index = folders.size(); index-- > 0;) {
        for (auto& [name, entry] : byName) {
            if (entry.first == index) loaded.profiles.push_back(std::move(entry.second));
        }
    }
    return loaded;
}

}  // namespace platform
