// The one place that turns the --driver choice into a dictation driver.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dict_driver.h"
#include "platform/linux/device_tools.h"
#include "platform/sim/sim_driver.h"

namespace platform {

struct DriverBackend {
    std::unique_ptr<DictDriver> driver;  // null when `error` is set
    SimDriver* sim = nullptr;            // the simulated driver, for `tellgate sim`; else null
    std::string error;
};

// `choice` is "sim" or "linux". `sim` configures the simulated driver (its query words are set
// here); `log` takes the message log lines of the real one.
DriverBackend CreateDictDriver(const std::string& choice, SimOptions sim,
                               const std::vector<std::uint32_t>& queryWords,
                               std::function<void(const std::string&)> log);

// The window's Devices dialog's tools: the system's, from the linux-driver module, which is loaded
// the first time the dialog asks for anything (at once when the driver is linux: it is loaded
// already). A module that does not load is the survey's error.
DeviceTools CreateDeviceTools(std::size_t modelRows, bool realDriver);

}  // namespace platform
