// Writes the udev rule for the profiles of a folder, at build time: tellgate-udev-rule FOLDER OUT.
#include <cstdio>
#include <fstream>

#include "platform/linux/profiles/profile_files.h"
#include "platform/linux/profiles/profile_library.h"
#include "platform/linux/udev_rule/udev_rule.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tellgate-udev-rule PROFILE-FOLDER OUTPUT\n");
        return 2;
    }
    // Every row number is accepted here: the rule needs only the ids, and tellgate checks rows.
    platform::LoadedProfiles loaded = platform::LoadProfiles({argv[1]}, 0x10000);
    for (const std::string& error : loaded.errors) {
        std::fprintf(stderr, "tellgate-udev-rule: %s\n", error.c_str());
    }
    if (!loaded.errors.empty()) return 1;
    std::ofstream out(argv[2]);
    out << platform::UdevRule(loaded.profiles);
    out.close();
    return out ? 0 : 1;
}
