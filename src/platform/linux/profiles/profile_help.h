// The device profile format in brief, for `tellgate --help` (the man page has it in full).
#pragma once

#include <string>

namespace platform {

std::string ProfileFormatHelp();

}  // namespace platform
