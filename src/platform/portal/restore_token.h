// The portal's restore token, kept between starts so that the desktop asks once, not at every
// login. It lets whoever holds it type into the session, so it is the user's alone.
#pragma once

#include <string>

namespace platform {

// The token kept in `dir`; empty when there is none.
std::string ReadRestoreToken(const std::string& dir);
// Replaces it (the folder made private as needed, the file written whole, mode 0600); false with
// *error on failure.
bool WriteRestoreToken(const std::string& dir, const std::string& token, std::string* error);

}  // namespace platform
