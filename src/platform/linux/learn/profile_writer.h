// Writing a learned profile where the driver reads profiles, once it reads back as one.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct WrittenProfile {
    std::string path;   // set when written
    std::string error;  // why it was not
};
// Writes a learned profile as `folder`/`name`.toml, once it reads back as a profile; the file
// appears whole (renamed into place), so a reader watching the folder never sees half of it.
WrittenProfile WriteProfile(const std::string& folder, const std::string& name,
                            const std::string& text, std::size_t modelRows);

}  // namespace platform
