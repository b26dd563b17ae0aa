// Whether a display answers, asked by means that fail gently: Qt ends the process when it cannot
// reach its display, so the shell asks first. Kept apart from Qt, whose headers clash with Xlib's.
#pragma once

namespace platform {

// DISPLAY names an X display that accepts us: asked once a run (a connection of its own), or told
// by the program that started this one (VouchForXDisplay). The connection that asked stays open
// until ReleaseXDisplay: an X server whose last client leaves resets, dropping the connections
// made meanwhile, and Qt ends the process with abort() when its own is dropped so.
bool XDisplayAnswers();
// Tells the program this one is replaced with (exec) that DISPLAY answers, if it does, so that it
// need not ask again, and hands it the connection that asked, still open.
void VouchForXDisplay();
// Closes the connection that asked, once the window has a connection of its own (or none is
// coming), and takes back a vouch that no exec has used.
void ReleaseXDisplay();
// WAYLAND_DISPLAY names a Wayland socket that takes a connection.
bool WaylandDisplayAnswers();

}  // namespace platform
