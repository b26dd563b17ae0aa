// The figures of the real binary under load: how fast SIGTERM ends it while the lamp self-test runs
// or events flood in, and how much memory a flood of posted messages costs.
#pragma once

#include <string>

#include "report.h"

namespace bench {

// Runs the headless binary `tellgate` a few times under each load and reports the figures.
void UnderLoad(Report& report, const std::string& tellgate, int runs);

}  // namespace bench
