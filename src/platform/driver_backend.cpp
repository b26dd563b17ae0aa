#include "platform/driver_backend.h"

#include "platform/linux/driver/linux_driver.h"
#include "platform/linux/profiles/profile_files.h"
#include "platform/status_board.h"

namespace platform {

DriverBackend CreateDictDriver(const std::string& choice, SimOptions sim,
                               const std::vector<std::uint32_t>& queryWords,
                               std::function<void(const std::string&)> log) {
    DriverBackend backend;
    if (choice == "sim") {
        sim.queryWords = queryWords;
        auto driver = std::make_unique<SimDriver>(std::move(sim));
        backend.sim = driver.get();
        backend.driver = std::move(driver);
    } else if (choice == "linux") {
        LinuxDriverOptions options;
        options.queryWords = queryWords;
        options.profileFolders = ProfileFolders();
        options.log = std::move(log);
        auto driver = std::make_unique<LinuxDriver>(std::move(options));
        // The window's icons show whether a device is there; none is until discovery finds one.
        Status().SetDevicePresent(false);
        driver->OnPresenceChange([](bool present) { Status().SetDevicePresent(present); });
        backend.driver = std::move(driver);
    } else {
        backend.error = "expected linux or sim";
    }
    return backend;
}

}  // namespace platform
