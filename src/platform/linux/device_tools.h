// What the window's Devices dialog works with: the devices present, a way to read one while it is
// learned, and where learned profiles go. Free of Qt, so that the one place that picks the
// backends hands over the system's, and a test its own. The window reaches the system's through
// the linux-driver module, so that it maps libudev and libevdev only once the dialog is used.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/devices/device_list.h"
#include "platform/linux/learn/learn_source.h"
#include "platform/linux/learn/profile_writer.h"

namespace platform {

struct DeviceTools {
    std::function<DeviceSurvey()> survey;  // empty: the window offers no Devices dialog
    // Opens a device's nodes for learning; null (with `notes` saying why) when none opens.
    std::function<std::unique_ptr<LearnSource>(const ListedDevice& device,
                                               std::vector<std::string>* notes)>
        open;
    std::function<std::string()> profileFolder;  // where a learned profile is written
    KeyNames keyName;                            // for learning: evdev's names of keys
    // WriteProfile's work: checks the learned profile and writes it into the folder.
    std::function<WrittenProfile(const std::string& folder, const std::string& name,
                                 const std::string& text, std::size_t modelRows)>
        writeProfile;
    std::size_t modelRows = 0;
    // The running driver reads real devices and takes up a changed profile by itself.
    bool usedAtOnce = false;
};

// The system's: udev, /dev, the user's profile folder. In the linux-driver module, which hands
// them out (linux_module.h); the window takes them from driver_backend.h.
DeviceTools SystemDeviceTools(std::size_t modelRows, bool realDriver);

}  // namespace platform
