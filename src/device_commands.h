// `tellgate devices` and `tellgate learn`: they look at the devices themselves and need no copy
// of Tellgate running.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Lists the input and raw HID devices present to `out`; the exit status.
int ListDevices(std::size_t modelRows, std::FILE* out);
// Asks for each button in turn on `out`, reads the answers from `in` and what the device sends,
// and writes the profile to the user's profile folder; the exit status.
int LearnProfile(const std::string& device, std::size_t modelRows, std::FILE* in, std::FILE* out);

}  // namespace platform
