#include "platform/core/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Why the folder is no safe home for files that decide who is the running copy, as words that
// follow "it is"; empty when it is safe.
// The folder itself is looked at, not a link to it, which could be changed after the look.
std::string Unsafe(const std::string& dir, mode_t forbiddenModes) {
    if (dir.front() != '/') return "not an absolute path";
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0)
        return errno == ENOENT ? "missing" : std::string("unreadable: ") + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return "not a folder";
    if (info.st_uid != geteuid()) return "owned by user " + std::to_string(info.st_uid);
    if ((info.st_mode & forbiddenModes) != 0) return "open to other users";
    return {};
}

std::string PrivateTempDir(std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    std::string dir = base + "/tellgate-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create " + dir + ": " + std::strerror(errno);
        return {};
    }
    // Another user may have made the folder first, to read or replace our sockets: refuse it.
    if (std::string why = Unsafe(dir, 0077); !why.empty()) {
        if (error) *error = dir + " is not a private folder of this user (" + why + ")";
        return {};
    }
    return dir;
}

}  // namespace

std::string RuntimeDir(std::string* error, std::string* note) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg == nullptr || *xdg == '\0') return PrivateTempDir(error);
    std::string why = Unsafe(xdg, S_IWGRP | S_IWOTH);
    if (why.empty()) return xdg;
    std::string dir = PrivateTempDir(error);
    if (note && !dir.empty())
        *note = "$XDG_RUNTIME_DIR (" + std::string(xdg) + ") is " + why + "; using " + dir;
    return dir;
}

}  // namespace platform
