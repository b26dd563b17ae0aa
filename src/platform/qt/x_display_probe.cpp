#include "platform/qt/x_display_probe.h"

#include <X11/Xlib.h>

namespace platform {

bool XDisplayAnswersByXlib(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace platform
