#include "platform/linux/udev_rule.h"

#include <cstdio>
#include <set>

namespace platform {

std::string UdevRule(const std::vector<Profile>& profiles) {
    std::string rule =
        "# Generated from Tellgate's shipped device profiles when it was built: the user at the\n"
        "# seat may use the devices they describe (their event and raw HID nodes). Devices of "
        "your\n"
        "# own profiles need a rule of your own in /etc/udev/rules.d; see tellgate(1).\n"
        "ACTION==\"remove\", GOTO=\"tellgate_devices_end\"\n";
    // uaccess is applied by a later rule of systemd (73-seat-late), so this file sorts before it.
    std::set<std::pair<std::uint16_t, std::uint16_t>> done;
    for (const Profile& profile : profiles) {
        auto ids = std::make_pair(profile.match.vendor, profile.match.product);
        if (!done.insert(ids).second) continue;
        char match[96];
        std::snprintf(match, sizeof match, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\"",
                      ids.first, ids.second);
        rule += "# " + profile.name + "\n";
        rule += "SUBSYSTEM==\"input\", KERNEL==\"event*\", " + std::string(match) +
                ", TAG+=\"uaccess\"\n";
        rule += "SUBSYSTEM==\"hidraw\", " + std::string(match) + ", TAG+=\"uaccess\"\n";
    }
    rule += "LABEL=\"tellgate_devices_end\"\n";
    return rule;
}

}  // namespace platform
