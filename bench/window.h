// The window's figures beside a bare Qt 6 window and beside headless Tellgate: events delivered a
// second and a burst's latency, start to managed by the window manager, resident memory idle.
#pragma once

#include <string>

#include "report.h"

namespace bench {

// `bareWindow`: the bare Qt program; empty when the build has no window.
void WindowSection(Report& report, const std::string& tellgate, const std::string& bareWindow,
                   int runs, int burst);

}  // namespace bench
