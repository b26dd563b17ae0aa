// The devices present as `tellgate devices` shows them, and as the window's Devices dialog does:
// grouped as the driver groups them, each node with the profile that matches it, whether this
// user may open it, and whether it looks like a dictation device that no profile describes yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/devices/device_node.h"
#include "platform/linux/profiles/profile.h"

namespace platform {

struct ListedNode {
    DeviceNode node;
    std::string profile;  // the name of the profile that matches it; empty: none
    bool mayOpen = false;
    std::string access;      // "may open", or "may not open (Permission denied)"
    bool learnable = false;  // looks like a dictation device, and no profile describes it
};

struct ListedDevice {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string name;
    std::vector<ListedNode> nodes;

    std::vector<DeviceNode> Nodes() const;
    bool HasProfile() const;
};

struct DeviceSurvey {
    std::vector<ListedDevice> devices;
    std::vector<std::string> profileErrors;  // one line per profile skipped
    std::string error;                       // set when the devices cannot be found at all
};

// Groups `present` by device, matching each node against `profiles`; `mayOpen` tells whether this
// user may open a node as the driver would.
std::vector<ListedDevice> GroupDevices(const std::vector<DeviceNode>& present,
                                       const std::vector<Profile>& profiles,
                                       bool (*mayOpen)(const DeviceNode&, std::string* access));
// The devices present now (udev) against the profiles of the profile folders.
DeviceSurvey SurveyDevices(std::size_t modelRows);
// Whether this user may open a node as the driver does: an event node read, a raw node read and
// written (lamps); `access` says so in words.
bool MayOpen(const DeviceNode& node, std::string* access);

}  // namespace platform
