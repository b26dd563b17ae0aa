/*
 * Checks a learned profile and writes it as a .toml file, and gives the learning engine libevdev's
 * key names. Parsing comes before writing, so text that the parser refuses never reaches the disk.
 */
#include "platform/linux/learn/profile_writer.h"

#include <libevdev/libevdev.h>

#include "platform/core/config_file.h"
#include "platform/linux/learn/learn_engine.h"
#include "platform/linux/profiles/profile.h"

namespace platform {

const char* EvdevKeyName(std::uint16_t code) { return libevdev_event_code_get_name(EV_KEY, code); }

WrittenProfile WriteProfile(const std::string& folder, const std::string& name,
                            const std::string& text, std::size_t modelRows) {
    // Keeps the file directly in `folder`: "a/b" or "../x" would name a path elsewhere, and ".x" a
    // hidden file.
    if (name.empty() || name.find('/') != std::string::npos || name.starts_with(".")) {
        return {"", "a profile name may hold no '/' nor start with '.'"};
    }
    std::string path = folder + "/" + name + ".toml";
    if (ProfileResult check = ParseProfile(text, path, modelRows); !check.profile) {
        return {"", "the learned profile does not read back: " + check.error};
    }
    std::string error;
    if (!WriteConfigFile(path, text, &error)) return {"", error};
    return {path, ""};
}

}  // namespace platform
