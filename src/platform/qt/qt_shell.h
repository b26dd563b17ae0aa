// The window shell: Qt Widgets, the window built to the dialog template.
#pragma once

#include <functional>
#include <memory>

#include "platform/linux/device_tools.h"
#include "platform/qt/simulated_device.h"
#include "platform/qt/window_settings.h"
#include "platform/shell.h"

namespace platform {

// True when a display is there to open (DISPLAY or WAYLAND_DISPLAY names one that answers).
bool GuiDisplayReachable();
// Creates the Qt application and the shell; argc and argv must outlive it. With a simulated device
// (its driver outliving the shell), the Help menu and the tray offer the virtual device; with
// settings, File offers the Settings dialog; with device tools, the Help menu offers the Devices
// dialog. `trayAvailable` says whether the desktop has a tray now; none asks Qt.
std::unique_ptr<Shell> CreateQtShell(int& argc, char** argv, SimulatedDevice simulated = {},
                                     WindowSettings settings = {}, DeviceTools devices = {},
                                     std::function<bool()> trayAvailable = {});

}  // namespace platform
