#include "platform/linux/udev_rule/udev_rule.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/linux/devices/device_node.h"

namespace platform {

namespace {

// The HID device's kernel name is BUS:VENDOR:PRODUCT.N in upper-case hex (0003:0911:0C1C.0001),
// on USB, Bluetooth or uhid alike; its event and raw nodes lie below it.
std::string HidParent(const DeviceMatch& match) {
    char text[48];
    std::snprintf(text, sizeof text, "KERNELS==\"*:%04X:%04X.*\"", match.vendor, match.product);
    return text;
}

std::string Ids(const DeviceMatch& match) { return VendorProduct(match.vendor, match.product); }

// Whether Tellgate opens the device's event nodes: for their keys and LEDs, or to hold them.
bool OpensEventNodes(const Profile& profile) {
    bool keys = std::any_of(profile.buttons.begin(), profile.buttons.end(),
                            [](const ButtonTrigger& button) { return !button.raw; });
    return profile.grab || keys || !profile.AllLeds().empty();
}

// Whether it reads or writes the raw node.
bool OpensRawNodes(const Profile& profile) {
    bool bits = std::any_of(profile.buttons.begin(), profile.buttons.end(),
                            [](const ButtonTrigger& button) { return button.raw; });
    return bits || profile.NumbersReports().has_value();
}

// The rule lines of one profile. udev matches all of a rule's parent keys on one parent, and the
// ids (the HID device) and the interface number (the USB interface) are two: so the first line
// marks the nodes below the ids, and the next ones test the interface.
std::vector<std::string> Lines(const Profile& profile) {
    const DeviceMatch& match = profile.match;
    std::string ids = Ids(match);
    const std::string event = "SUBSYSTEM==\"input\", KERNEL==\"event*\", ";
    const std::string raw = "SUBSYSTEM==\"hidraw\", ";
    const std::string tag = ", TAG+=\"uaccess\"";
    std::vector<std::string> lines;
    if (!match.interface) {
        if (OpensRawNodes(profile)) lines.push_back(raw + HidParent(match) + tag);
        if (OpensEventNodes(profile)) lines.push_back(event + HidParent(match) + tag);
        return lines;
    }
    char interface[48];
    std::snprintf(interface, sizeof interface, ", ATTRS{bInterfaceNumber}==\"%02x\"",
                  static_cast<unsigned>(*match.interface));
    const std::string marked = "ENV{.TELLGATE_DEVICE}==\"" + ids + "\"";
    lines.push_back("SUBSYSTEM==\"input|hidraw\", " + HidParent(match) +
                    ", ENV{.TELLGATE_DEVICE}=\"" + ids + "\"");
    if (OpensRawNodes(profile)) lines.push_back(raw + marked + interface + tag);
    // Holding a device takes every one of its event nodes, whatever their interface.
    if (profile.grab) {
        lines.push_back(event + HidParent(match) + tag);
    } else if (OpensEventNodes(profile)) {
        lines.push_back(event + marked + interface + tag);
    }
    return lines;
}

}  // namespace

std::string UdevRule(const std::vector<Profile>& profiles) {
    std::string rule =
        "# Generated from Tellgate's shipped device profiles when it was built: the user at the\n"
        "# seat may use the nodes that Tellgate opens for them (their raw HID nodes, on USB,\n"
        "# Bluetooth or uhid alike, on the USB interface a profile names; their event nodes where\n"
        "# Tellgate reads or holds them). The HID collection a profile names cannot be told\n"
        "# here, so every raw node of its ids is granted. Devices of your own profiles need a "
        "rule\n"
        "# of your own in /etc/udev/rules.d; see tellgate(1).\n"
        "ACTION==\"remove\", GOTO=\"tellgate_devices_end\"\n"
        "SUBSYSTEM!=\"input|hidraw\", GOTO=\"tellgate_devices_end\"\n";
    // uaccess is applied by a later rule of systemd (73-seat-late), so this file sorts before it.
    std::set<std::string> done;
    for (const Profile& profile : profiles) {
        std::string lines;
        for (const std::string& line : Lines(profile)) {
            if (done.insert(line).second) lines += line + "\n";
        }
        if (!lines.empty()) rule += "# " + profile.name + "\n" + lines;
    }
    rule += "LABEL=\"tellgate_devices_end\"\n";
    return rule;
}

}  // namespace platform
