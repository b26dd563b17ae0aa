// Hiding a window safely on Wayland under Qt 6.4.
#pragma once

class QWidget;

namespace platform {

// Call before a shown top-level window hides. Qt 6.4's Wayland platform frees a window's pending
// frame callback on this thread as the window hides, while its frame thread may be handling that
// very callback's "done" and freeing it too: freed twice, libwayland ends the program
// ("wl_proxy_unref: Assertion `proxy->refcount > 0' failed"). A window that has just painted (a
// focus change, a click) and hides at once meets it. So the window stops painting and waits,
// within a bound, until the compositor has shown its last frame; then no callback is pending.
// Elsewhere (X11, offscreen, a hidden or unexposed window) it does nothing.
void AwaitShownFrame(QWidget* window);

}  // namespace platform
