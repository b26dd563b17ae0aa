// The window program's way to ask whether an X display answers: with the libX11 that Qt's xcb
// platform maps anyway, so that the question loads no module. Apart from Qt, whose headers clash
// with Xlib's.
#pragma once

#include <string>

namespace platform {

// A connection to the X display `name`, left open, or null when it accepts none.
void* XConnectByXlib(const std::string& name);
void XDisconnectByXlib(void* connection);

}  // namespace platform
