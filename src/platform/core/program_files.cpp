#include "platform/core/program_files.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {

namespace fs = std::filesystem;

ProgramFiles ProgramFilesOf(const std::string& programPath) {
    const fs::path program(programPath);
    const fs::path folder = program.parent_path();
    ProgramFiles files;
    std::ifstream marker(folder / TELLGATE_BUILD_TREE_FILE);
    std::string sourceData;
    if (marker.is_open() && std::getline(marker, sourceData) && !sourceData.empty()) {
        files.dataDir = sourceData;
        std::getline(marker, files.moduleDir);
        files.buildTree = true;
        return files;
    }
    const bool window = program.filename() == TELLGATE_WINDOW_PROGRAM_NAME;
    const fs::path data = folder / (window ? TELLGATE_DATA_FROM_LIBEXEC : TELLGATE_DATA_FROM_BIN);
    const fs::path modules =
        folder / (window ? TELLGATE_MODULES_FROM_LIBEXEC : TELLGATE_MODULES_FROM_BIN);
    files.dataDir = data.lexically_normal().string();
    files.moduleDir = modules.lexically_normal().string();
    return files;
}

std::string OwnProgramPath() {
    std::error_code error;
    std::string self = fs::read_symlink("/proc/self/exe", error).string();
    if (error) {
        errno = error.value();
        return "";
    }
    // The kernel marks a program replaced on disk so; the new one is there by that name.
    constexpr std::string_view kDeleted = " (deleted)";
    if (self.ends_with(kDeleted)) self.erase(self.size() - kDeleted.size());
    return self;
}

ProgramFiles FindProgramFiles() {
    // Where the program's files are does not change while it runs: looked up (and the build
    // tree's file read) once, not for each setting, help text and module that asks.
    static const ProgramFiles files = ProgramFilesOf(OwnProgramPath());
    return files;
}

std::string UserConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/tellgate";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/tellgate";
}

std::string InstalledSettingsPath() {
    ProgramFiles files = FindProgramFiles();
    return files.buildTree ? std::string() : files.dataDir + "/tellgate.toml";
}

}  // namespace platform
