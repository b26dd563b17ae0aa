// The window shell: Qt Widgets, the window built to the dialog template.
#pragma once

#include <memory>

#include "platform/shell.h"

namespace platform {

// True when a display is there to open (DISPLAY or WAYLAND_DISPLAY names one that answers).
bool GuiDisplayReachable();
// Creates the Qt application and the shell; argc and argv must outlive it.
std::unique_ptr<Shell> CreateQtShell(int& argc, char** argv);

}  // namespace platform
