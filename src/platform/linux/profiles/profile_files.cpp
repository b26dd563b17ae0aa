#include "platform/linux/profiles/profile_files.h"

#include <algorithm>
#include <filesystem>

#include "platform/core/config_file.h"

namespace platform {

namespace fs = std::filesystem;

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
            ConfigText content = ReadConfigFile(one.path);
            if (content.missing) continue;  // gone since the folder was listed
            if (!content.error.empty()) {
                one.error = content.error;
            } else {
                one.text = std::move(content.text);
                ProfileResult result = ParseProfile(one.text, one.path, modelRows);
                one.profile = std::move(result.profile);
                one.error = std::move(result.error);
            }
            read.push_back(std::move(one));
        }
    }
    return read;
}

}  // namespace platform
