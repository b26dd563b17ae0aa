#include "platform/qt/x_display_probe.h"

#include <X11/Xlib.h>

namespace platform {

namespace {
Display* held = nullptr;  // the question's connection, until Qt has its own
}  // namespace

bool XDisplayAnswersByXlib(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    CloseXDisplayProbe();
    held = display;
    return true;
}

void CloseXDisplayProbe() {
    if (held == nullptr) return;
    XCloseDisplay(held);
    held = nullptr;
}

}  // namespace platform
