// Where the program keeps its runtime files (the instance lock, the control socket).
#pragma once

#include <string>

namespace platform {

// $XDG_RUNTIME_DIR, or where that is unset a private 0700 folder of the user under /tmp, created
// when missing. Empty, with a reason in *error, when no safe folder can be had.
std::string RuntimeDir(std::string* error);

}  // namespace platform
