/*
 * Keeps the restore token as one line in a file that is created readable by its user alone. A
 * write goes to a second file beside it, which then takes the first one's name, so a write that
 * fails leaves the earlier token in place.
 */
#include "platform/portal/restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform {
namespace {

constexpr char kFileName[] = "portal-restore-token";

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Makes `dir` and the folders above it; the last one closed to others.
bool MakePrivateDir(const std::string& dir, std::string* error) {
    // The search starts after the leading slash: "/a/b/c" makes "/a" and "/a/b" here, and "/a/b/c"
    // below.
    for (size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        const std::string parent = dir.substr(0, slash);
        if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = SystemError("cannot make " + parent);
            return false;
        }
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = SystemError("cannot make " + dir);
        return false;
    }
    struct stat info {};
    // EEXIST above may also mean a file or a link; lstat does not follow links, so a link is
    // turned down too.
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        *error = dir + " is not a folder of this user's";
        return false;
    }
    // A folder that was there before may be open: 0755 & 077 is 055, so it is closed.
    if ((info.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
        *error = SystemError("cannot close " + dir + " to others");
        return false;
    }
    return true;
}

}  // namespace

// Gives "" when there is no file.
std::string ReadRestoreToken(const std::string& dir) {
    std::ifstream file(dir + "/" + kFileName);
    std::string token;
    std::getline(file, token);
    return token;
}

bool WriteRestoreToken(const std::string& dir, const std::string& token, std::string* error) {
    if (!MakePrivateDir(dir, error)) return false;
    const std::string path = dir + "/" + kFileName;
    const std::string temporary = path + ".new";
    // A file left by an interrupted write would make O_EXCL fail.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = SystemError("cannot write " + temporary);
        return false;
    }
    const std::string text = token + "\n";
    const bool written =
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    // Saved because close may change errno before the message is made.
    const int writeError = errno;
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        if (!written) errno = writeError;
        *error = SystemError("cannot write " + path);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
