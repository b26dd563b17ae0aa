#include "platform/linux/profiles/profile_library.h"

#include <algorithm>
#include <filesystem>

namespace platform {

LoadedProfiles LoadProfiles(const std::vector<std::string>& folders, std::size_t modelRows) {
    ProfileLibrary library;
    LoadedProfiles loaded;
    loaded.errors = library.Read(folders, modelRows).errors;
    for (const Profile* profile : library.Current()) loaded.profiles.push_back(*profile);
    return loaded;
}

ProfileLibrary::Reading ProfileLibrary::Read(const std::vector<std::string>& folders,
                                             std::size_t modelRows) {
    Reading reading;
    std::vector<ProfileFile> files = ReadProfileFiles(folders, modelRows);
    // By name, the last folder's file first: it replaces the others of its name.
    std::map<std::string, std::vector<ProfileFile*>> byName;
    for (ProfileFile& file : files) {
        auto& same = byName[std::filesystem::path(file.path).stem().string()];
        same.insert(same.begin(), &file);
    }
    std::map<std::string, std::string> reported;
    std::vector<std::pair<std::size_t, const Profile*>> chosen;  // with the folder it came from
    for (auto& [name, same] : byName) {
        const Profile* use = nullptr;
        std::size_t folder = 0;
        if (!same.front()->profile) {
            // A file that becomes bad (or is being written) leaves its devices as they were.
            if (const Kept* last = CurrentNamed(name)) {
                use = &last->profile;
                folder = last->folder;
            }
        }
        for (ProfileFile* file : same) {
            if (!file->profile) {
                std::string line = file->error + (use != nullptr && file == same.front()
                                                      ? " (the last good one stays in use)"
                                                      : " (skipped)");
                if (reported_[file->path] != line) reading.errors.push_back(line);
                reported[file->path] = line;
            } else if (use == nullptr) {
                folder = file->folder;
                use = Keep(*file);
            }
        }
        if (use != nullptr) chosen.emplace_back(folder, use);
    }
    reported_ = std::move(reported);

    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Profile*> next;
    for (const auto& [folder, profile] : chosen) next.push_back(profile);
    std::set<std::string> changed;
    for (const Profile* profile : next) {
        if (std::find(current_.begin(), current_.end(), profile) == current_.end()) {
            changed.insert(profile->name);
        }
    }
    for (const Profile* profile : current_) {
        if (std::find(next.begin(), next.end(), profile) == next.end()) {
            changed.insert(profile->name);
        }
    }
    reading.changed.assign(changed.begin(), changed.end());
    current_ = std::move(next);
    return reading;
}

const Profile* ProfileLibrary::Keep(ProfileFile& file) {
    for (const Kept& kept : kept_) {
        if (kept.profile.path == file.path && kept.text == file.text) return &kept.profile;
    }
    kept_.push_back({std::move(*file.profile), file.text, file.folder});
    return &kept_.back().profile;
}

const ProfileLibrary::Kept* ProfileLibrary::CurrentNamed(const std::string& name) const {
    for (const Kept& kept : kept_) {
        bool current = std::find(current_.begin(), current_.end(), &kept.profile) != current_.end();
        if (current && kept.profile.name == name) return &kept;
    }
    return nullptr;
}

const Profile* ProfileLibrary::Matching(const DeviceNode& node) const {
    return MatchingProfile(current_, node);
}

void ProfileLibrary::Prune(const std::set<const Profile*>& inUse) {
    std::erase_if(kept_, [&](const Kept& kept) {
        return inUse.count(&kept.profile) == 0 &&
               std::find(current_.begin(), current_.end(), &kept.profile) == current_.end();
    });
}

void ProfileLibrary::Clear() {
    current_.clear();
    kept_.clear();
    reported_.clear();
}

}  // namespace platform
