// The udev rule that gives the user at the seat the devices of a set of profiles: their event and
// raw HID nodes get TAG+="uaccess", and logind grants that user read and write access.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/profiles/profile.h"

namespace platform {

std::string UdevRule(const std::vector<Profile>& profiles);

}  // namespace platform
