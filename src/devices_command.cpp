// `tellgate devices`: every event and raw node present, grouped by device, with the profile that
// matches it and whether this user may open it.
#include "device_commands.h"
#include "platform/core/escape.h"
#include "platform/linux/devices/device_list.h"

namespace platform {

int ListDevices(std::size_t modelRows, std::FILE* out) {
    DeviceSurvey survey = SurveyDevices(modelRows);
    if (!survey.error.empty()) {
        std::fprintf(stderr, "tellgate: %s\n", EscapeControlBytes(survey.error).c_str());
        return 1;
    }
    for (const std::string& line : survey.profileErrors) {
        std::fprintf(stderr, "tellgate: device profile %s\n", EscapeControlBytes(line).c_str());
    }
    if (survey.devices.empty()) std::fprintf(out, "No input or raw HID devices are present.\n");
    bool blocked = false;
    for (const ListedDevice& device : survey.devices) {
        // The name is the device's own: it may hold anything, terminal commands included.
        std::fprintf(out, "%s %s\n", VendorProduct(device.vendor, device.product).c_str(),
                     EscapeControlBytes(device.name).c_str());
        for (const ListedNode& listed : device.nodes) {
            blocked = blocked || (!listed.profile.empty() && !listed.mayOpen);
            std::fprintf(
                out, "  %s (%s) %s, %s\n", EscapeControlBytes(listed.node.devnode).c_str(),
                EscapeControlBytes(NodePlace(listed.node)).c_str(),
                listed.profile.empty() ? "no profile" : ("profile " + listed.profile).c_str(),
                listed.access.c_str());
            if (listed.learnable) {
                std::fprintf(out,
                             "    It looks like a dictation device: `tellgate learn %s` can "
                             "describe it.\n",
                             listed.node.devnode.c_str());
            }
        }
    }
    if (blocked) {
        std::fprintf(out,
                     "A device with a profile may not be opened: the udev rule "
                     "70-tellgate-devices.rules gives the user at the seat access (after "
                     "installing it, run `sudo udevadm trigger`).\n");
    }
    return 0;
}

}  // namespace platform
