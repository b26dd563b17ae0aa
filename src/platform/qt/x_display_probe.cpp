#include "platform/qt/x_display_probe.h"

#include <X11/Xlib.h>

namespace platform {

void* XConnectByXlib(const std::string& name) { return XOpenDisplay(name.c_str()); }

void XDisconnectByXlib(void* connection) {
    if (connection != nullptr) XCloseDisplay(static_cast<Display*>(connection));
}

}  // namespace platform
