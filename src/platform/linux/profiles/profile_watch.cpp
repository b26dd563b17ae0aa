#include "platform/linux/profiles/profile_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/inotify_events.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// A file written in place is read once it is closed; one renamed in (how editors save) or
// removed, at once. A new entry is read at once unless it is a new regular file, which is still
// being written then: a link (symbolic or hard) is whole when it appears, and a FIFO, a device
// node or a socket is never written to close, so it is named as soon as it is there.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_CREATE;
// At a parent of a folder not there yet: the folder (or one on the way to it) appearing.
constexpr std::uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Long enough for an editor's write-and-rename, short enough to feel at once.
constexpr std::chrono::milliseconds kQuiet{200};

}  // namespace

ProfileWatch::ProfileWatch(std::vector<std::string> folders)
    : folders_(std::move(folders)), inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    Arm();
}

ProfileWatch::~ProfileWatch() {
    if (inotify_ >= 0) ::close(inotify_);
}

std::vector<int> ProfileWatch::Fds() const {
    std::vector<int> fds;
    for (int fd : {inotify_, timer_.Fd()}) {
        if (fd >= 0) fds.push_back(fd);
    }
    return fds;
}

bool ProfileWatch::Settled() {
    bool changed = false;
    for (const InotifyEvent& event : ReadInotifyEvents(inotify_)) changed |= Changes(event);
    if (changed) {
        // A folder may have come or gone: watch what is there now, and wait for the quiet.
        Arm();
        timer_.Once(kQuiet);
        return !timer_.Valid();
    }
    return timer_.Take() > 0;
}

bool ProfileWatch::Changes(const InotifyEvent& event) const {
    const auto folder = watched_.find(event.watch);
    // At a folder's parent, any entry made may be the folder, or a step on the way to it.
    if ((event.mask & IN_CREATE) == 0 || folder == watched_.end() || !folder->second.complete)
        return true;
    struct stat entry {};
    const std::string path = folder->second.path + "/" + event.name;
    if (lstat(path.c_str(), &entry) != 0) return true;  // gone already: a change all the same
    return !S_ISREG(entry.st_mode) || entry.st_nlink > 1;
}

void ProfileWatch::Arm() {
    if (inotify_ < 0) return;
    for (const auto& [watch, folder] : watched_) inotify_rm_watch(inotify_, watch);
    watched_.clear();
    for (const std::string& folder : folders_) {
        std::error_code error;
        fs::path at = folder;
        std::uint32_t events = kFolderEvents;
        while (!fs::is_directory(at, error) && at.has_relative_path() && at != at.parent_path()) {
            at = at.parent_path();
            events = kParentEvents;
        }
        // One folder may be another's parent: their events add up.
        int watch = inotify_add_watch(inotify_, at.c_str(), events | IN_ONLYDIR | IN_MASK_ADD);
        // A folder that is another's parent is watched for both: every entry made there counts.
        const bool complete = events == kFolderEvents;
        if (watch >= 0) {
            auto [entry, added] = watched_.try_emplace(watch, Watched{at.string(), complete});
            if (!added) entry->second.complete = entry->second.complete && complete;
        }
    }
}

}  // namespace platform
