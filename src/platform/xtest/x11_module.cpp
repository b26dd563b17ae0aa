#include "platform/xtest/x11_module.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "platform/xtest/xtest_keys.h"

platform::KeyInjector* tellgate_x11_open_xtest(const std::string& display,
                                               platform::KeyNoteSink onUntypable, std::string* name,
                                               std::string* error) {
    auto keys = platform::XTestKeys::Open(display, std::move(onUntypable), error);
    if (keys == nullptr) return nullptr;
    *name = keys->DisplayName();
    return keys.release();
}

void* tellgate_x11_connect(const std::string& display) { return XOpenDisplay(display.c_str()); }

void tellgate_x11_disconnect(void* connection) {
    if (connection != nullptr) XCloseDisplay(static_cast<Display*>(connection));
}

bool tellgate_x11_layout(const std::string& displayName, platform::LayoutName* name) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return false;
    // The rules, model, layout, variant and options, NUL-separated.
    std::vector<std::string> fields;
    const Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (property != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_STRING,
                           &type, &format, &count, &left, &data) == Success &&
        data != nullptr && format == 8) {
        const char* text = reinterpret_cast<const char*>(data);
        for (unsigned long start = 0; start < count && fields.size() < 5;) {
            const std::string field(text + start);
            fields.push_back(field);
            start += field.size() + 1;
        }
    }
    if (data != nullptr) XFree(data);
    XCloseDisplay(display);
    if (fields.size() < 3) return false;
    *name = {fields[2], fields.size() > 3 ? fields[3] : ""};
    return true;
}
