/*
 * Fills a DeviceTools with the functions that work on the real system.
 */
#include "platform/linux/device_tools.h"

#include "platform/linux/profiles/profile_files.h"

namespace platform {

DeviceTools SystemDeviceTools(std::size_t modelRows, bool realDriver) {
    DeviceTools tools;
    // The row count is captured by value because the survey is run after this function has
    // returned.
    tools.survey = [modelRows] { return SurveyDevices(modelRows); };
    tools.open = [](const ListedDevice& device, std::vector<std::string>* notes) {
        return OpenLearnSource(device.Nodes(), notes);
    };
    tools.profileFolder = UserProfileFolder;
    tools.keyName = EvdevKeyName;
    tools.writeProfile = WriteProfile;
    tools.modelRows = modelRows;
    tools.usedAtOnce = realDriver;
    return tools;
}

}  // namespace platform
