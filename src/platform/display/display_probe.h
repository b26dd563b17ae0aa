// Whether a display answers, asked by means that fail gently: Qt ends the process when it cannot
// reach its display, so the shell asks first. Kept apart from Qt, whose headers clash with Xlib's.
#pragma once

#include <string>

namespace platform {

// DISPLAY names an X display that accepts us: asked once a run, with a connection of its own.
// That connection stays open until ReleaseXDisplay: an X server whose last client leaves resets,
// dropping the connections made meanwhile, and Qt ends the process with abort() when its own is
// dropped so.
bool XDisplayAnswers();
// Closes the connection that asked, once the window has a connection of its own.
void ReleaseXDisplay();
// How XDisplayAnswers connects: through the x11 module unless a program that has libX11 mapped
// anyway (the window program, for Qt) gives its own way; before the first question. `connect`
// opens a connection and leaves it open (null where the display refuses one); `disconnect`
// closes it.
struct XConnector {
    void* (*connect)(const std::string& name) = nullptr;
    void (*disconnect)(void* connection) = nullptr;
};
void AskXDisplayWith(XConnector connector);
// Whether DISPLAY may name an X server that answers, without a library or a word of the X
// protocol: a local display (":0", "unix:0.1") whose socket takes no connection does not; any
// other named display may. What tellgate asks before it hands over to the window program, which
// asks in full.
bool XDisplayMayAnswer();
// WAYLAND_DISPLAY names a Wayland socket that takes a connection.
bool WaylandDisplayAnswers();

}  // namespace platform
