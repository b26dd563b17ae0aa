#include "platform/linux/linux_module.h"

#include "device_commands.h"
#include "platform/linux/driver/linux_driver.h"
#include "platform/linux/profiles/profile_files.h"

platform::DictDriver* tellgate_linux_driver_create(
    const std::vector<std::uint32_t>& queryWords, std::function<void(const std::string&)> log,
    std::function<void(bool present)> onPresenceChange) {
    platform::LinuxDriverOptions options;
    options.queryWords = queryWords;
    options.log = std::move(log);
    options.profileFolders = platform::ProfileFolders();
    auto* driver = new platform::LinuxDriver(std::move(options));
    driver->OnPresenceChange(std::move(onPresenceChange));
    return driver;
}

void tellgate_linux_driver_device_tools(std::size_t modelRows, bool realDriver,
                                        platform::DeviceTools* tools) {
    *tools = platform::SystemDeviceTools(modelRows, realDriver);
}

int tellgate_linux_driver_list_devices(std::size_t modelRows, std::FILE* out) {
    return platform::ListDevices(modelRows, out);
}

int tellgate_linux_driver_learn_profile(const std::string& device, std::size_t modelRows,
                                        std::FILE* in, std::FILE* out) {
    return platform::LearnProfile(device, modelRows, in, out);
}
