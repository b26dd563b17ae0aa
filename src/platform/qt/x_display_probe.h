// The window program's way to ask whether an X display answers: with the libX11 that Qt's xcb
// platform maps anyway, so that the question loads no module. Apart from Qt, whose headers clash
// with Xlib's.
#pragma once

#include <string>

namespace platform {

// Whether the X display `name` accepts a connection (opened and closed again).
bool XDisplayAnswersByXlib(const std::string& name);

}  // namespace platform
