// The window program's way to ask whether an X display answers: with the libX11 that Qt's xcb
// platform maps anyway, so that the question loads no module. Apart from Qt, whose headers clash
// with Xlib's.
#pragma once

#include <string>

namespace platform {

// Whether the X display `name` accepts a connection. The connection is kept until
// CloseXDisplayProbe: an X server that loses its last client resets, refusing connections for a
// moment, and Qt's own, made right after, would fail (and Qt end the program).
bool XDisplayAnswersByXlib(const std::string& name);
// Closes the connection the question kept, once Qt has its own; any number of times.
void CloseXDisplayProbe();

}  // namespace platform
