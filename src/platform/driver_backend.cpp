#include "platform/driver_backend.h"

#include "platform/linux/linux_module.h"
#include "platform/modules/module_loader.h"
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
        auto* create =
            TELLGATE_MODULE_ENTRY("linux-driver", tellgate_linux_driver_create, &backend.error);
        if (create == nullptr) return backend;
        // The window's icons show whether a device is there; none is until discovery finds one.
        Status().SetDevicePresent(false);
        backend.driver.reset(create(queryWords, std::move(log),
                                    [](bool present) { Status().SetDevicePresent(present); }));
    } else {
        backend.error = "expected linux or sim";
    }
    return backend;
}

}  // namespace platform
