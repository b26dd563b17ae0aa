#include "platform/core/program_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/core/config_file.h"

namespace platform {

namespace {

// The folder that holds `path`: all before its last slash.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// `relative` (as the build computes them: "../share/tellgate") taken from `folder`, each leading
// ".." dropping one folder of it, so that the path reads as the folder it names.
std::string Beside(std::string folder, std::string_view relative) {
    while (relative.starts_with("../") || relative == "..") {
        folder = FolderOf(folder);
        relative.remove_prefix(std::min<std::size_t>(3, relative.size()));
    }
    if (relative.empty()) return folder;
    return (folder.ends_with('/') ? folder : folder + "/") + std::string(relative);
}

}  // namespace

// Plain string work and system calls: std::filesystem would bring its part of libstdc++ into the
// pages of every start for two lookups.
ProgramFiles ProgramFilesOf(const std::string& programPath) {
    const std::string folder = FolderOf(programPath);
    ProgramFiles files;
    // Read without a stream: a start that opens none never builds the stream machinery.
    const ConfigText marker = ReadConfigFile(folder + "/" TELLGATE_BUILD_TREE_FILE, 64 * 1024);
    const std::string& text = marker.text;
    const std::size_t dataEnd = std::min(text.find('\n'), text.size());
    if (dataEnd > 0) {
        files.dataDir = text.substr(0, dataEnd);
        if (dataEnd < text.size()) {
            const std::size_t start = dataEnd + 1;
            files.moduleDir = text.substr(start, text.find('\n', start) - start);
        }
        files.buildTree = true;
        return files;
    }
    const std::string name = programPath.substr(programPath.rfind('/') + 1);
    const bool window = name == TELLGATE_WINDOW_PROGRAM_NAME;
    files.dataDir = Beside(folder, window ? TELLGATE_DATA_FROM_LIBEXEC : TELLGATE_DATA_FROM_BIN);
    files.moduleDir =
        Beside(folder, window ? TELLGATE_MODULES_FROM_LIBEXEC : TELLGATE_MODULES_FROM_BIN);
    return files;
}

std::string OwnProgramPath() {
    std::string self(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
        if (length < 0) return "";
        if (static_cast<std::size_t>(length) < self.size()) {
            self.resize(static_cast<std::size_t>(length));
            break;
        }
        self.resize(self.size() * 2);  // cut short: a longer path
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
