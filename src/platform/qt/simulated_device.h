// What the virtual device window drives: the simulated driver and the names of its model rows.
// Free of Qt, so that the one place that picks the backends can hand it over.
#pragma once

#include <string>
#include <vector>

namespace platform {

class SimDriver;

struct SimulatedDevice {
    SimDriver* driver = nullptr;          // none: no virtual device
    std::vector<std::string> modelNames;  // in row order
};

}  // namespace platform
