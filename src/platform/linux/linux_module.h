// The linux-driver module's entry points (libevdev, libudev): the driver for real devices and the
// `devices` and `learn` subcommands that look at them. Reached with
// TELLGATE_MODULE_ENTRY("linux-driver", ...).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/dict_driver.h"
#include "platform/linux/device_tools.h"
#include "platform/modules/module_loader.h"

// A LinuxDriver (owned by the caller) on udev and /dev, reading the profile folders: `queryWords`
// as LinuxDriverOptions has them, `log` for its message log lines, `onPresenceChange` told
// whether a device is present whenever that changes.
TELLGATE_MODULE_EXPORT platform::DictDriver* tellgate_linux_driver_create(
    const std::vector<std::uint32_t>& queryWords, std::function<void(const std::string&)> log,
    std::function<void(bool present)> onPresenceChange);

// The window's Devices dialog's tools (device_tools.h), the system's.
TELLGATE_MODULE_EXPORT void tellgate_linux_driver_device_tools(std::size_t modelRows,
                                                               bool realDriver,
                                                               platform::DeviceTools* tools);

// `tellgate devices` and `tellgate learn` (device_commands.h): the exit status.
TELLGATE_MODULE_EXPORT int tellgate_linux_driver_list_devices(std::size_t modelRows,
                                                              std::FILE* out);
TELLGATE_MODULE_EXPORT int tellgate_linux_driver_learn_profile(const std::string& device,
                                                               std::size_t modelRows, std::FILE* in,
                                                               std::FILE* out);
