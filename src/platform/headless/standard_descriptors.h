// Standard streams that the program was started without.
#pragma once

namespace platform {

// Holds each of the descriptors 0, 1 and 2 that is closed with /dev/null, so that no file or socket
// opened later takes its number and is then given what is meant for a standard stream: the
// message log would land in the instance lock, a message box in a client's socket. Called first
// thing, before anything is opened.
void HoldStandardDescriptors();

}  // namespace platform
