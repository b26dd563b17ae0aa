// The one place that turns the --driver choice into a dictation driver.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dict_driver.h"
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

}  // namespace platform
