#include "platform/xtest/xtest_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/vk_table.h"
#include "platform/xtest/spare_keycode.h"

namespace platform {

std::unique_ptr<XTestKeys> XTestKeys::Open(const std::string& name, KeyNoteSink onUntypable,
                                           std::string* error) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        *error = "cannot open X display " + name;
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        *error = "X display " + name + " has no XTest extension";
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<XTestKeys>(new XTestKeys(display, std::move(onUntypable)));
}

XTestKeys::XTestKeys(Display* display, KeyNoteSink onUntypable)
    : display_(display),
      spare_(std::make_unique<SpareKeycode>(display)),
      untypable_(std::move(onUntypable)) {}

XTestKeys::~XTestKeys() {
    spare_->Restore();
    spare_.reset();
    XCloseDisplay(display_);
}

std::string XTestKeys::DisplayName() const { return DisplayString(display_); }

bool XTestKeys::Inject(std::uint16_t virtualKey, bool press) {
    const unsigned keycode = KeycodeFor(virtualKey, press);
    if (keycode == 0) {
        return false;
    }
    XTestFakeKeyEvent(display_, keycode, press ? True : False, CurrentTime);
    XFlush(display_);
    return true;
}

// The keycode that types the key now, or 0 (said once in the log) when there is none.
unsigned XTestKeys::KeycodeFor(std::uint16_t virtualKey, bool press) {
    const VirtualKey* key = FindVirtualKey(virtualKey);
    if (key == nullptr) {
        untypable_.Report(virtualKey, "no such key");
        return 0;
    }
    if (const KeyCode lent = spare_->BoundTo(key->keysym)) {
        return lent;
    }
    if (press) {
        // A new shortcut has begun: the client has long read the keycode lent for the last one.
        spare_->Restore();
        ReadMappingChanges();
    }
    if (const KeyCode keycode = XKeysymToKeycode(display_, key->keysym)) {
        return keycode;
    }
    if (!press) {
        return 0;  // only a press borrows a keycode: this key was never pressed
    }
    const KeyCode lent = spare_->Bind(key->keysym);
    if (lent == 0) {
        untypable_.Report(virtualKey, "the keymap has no such key and no free keycode");
    }
    return lent;
}

// Keeps Xlib's copy of the keymap current (the user may switch layouts) and the queue empty.
void XTestKeys::ReadMappingChanges() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
}

}  // namespace platform
