// Whether a display answers, asked by means that fail gently: Qt ends the process when it cannot
// reach its display, so the shell asks first. Kept apart from Qt, whose headers clash with Xlib's.
#pragma once

#include <string>

namespace platform {

// DISPLAY names an X display that accepts us: asked once a run, with a connection of its own.
bool XDisplayAnswers();
// How XDisplayAnswers asks: through the x11 module unless a program that has libX11 mapped
// anyway (the window program, for Qt) gives its own way; before the first question.
void AskXDisplayWith(bool (*answers)(const std::string& name));
// Whether DISPLAY may name an X server that answers, without a library or a word of the X
// protocol: a local display (":0", "unix:0.1") whose socket takes no connection does not; any
// other named display may. What tellgate asks before it hands over to the window program, which
// asks in full.
bool XDisplayMayAnswer();
// WAYLAND_DISPLAY names a Wayland socket that takes a connection.
bool WaylandDisplayAnswers();

}  // namespace platform
