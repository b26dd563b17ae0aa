// Where the program keeps its runtime files (the instance lock, the control socket).
#pragma once

#include <string>

namespace platform {

// $XDG_RUNTIME_DIR when it is a safe place: an absolute path to a folder of this user that no
// group or other user may write to. Otherwise a private 0700 folder of the user under $TMPDIR (an
// absolute one) or /tmp, created when missing; when $XDG_RUNTIME_DIR was set but refused, *note
// says why. Empty, with a reason in *error, when no safe folder can be had.
std::string RuntimeDir(std::string* error, std::string* note = nullptr);

}  // namespace platform
