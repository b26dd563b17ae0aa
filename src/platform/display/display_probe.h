// Whether a display answers, asked by means that fail gently: Qt ends the process when it cannot
// reach its display, so the shell asks first. Kept apart from Qt, whose headers clash with Xlib's.
#pragma once

namespace platform {

// DISPLAY names an X display that accepts us.
bool XDisplayAnswers();
// WAYLAND_DISPLAY names a Wayland socket that takes a connection.
bool WaylandDisplayAnswers();

}  // namespace platform
