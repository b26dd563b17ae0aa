#include "platform/xtest/xtest_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/vk_table.h"
#include "platform/xtest/spare_keycode.h"

namespace platform {

namespace {
// Xlib calls its I/O error handler and then the display's exit handler, which by default ends the
// process from inside Xlib, skipping the shutdown. The exit handler of each of our connections
// returns instead; this one only has to return too.
int ReturnFromIOError(Display*) { return 0; }
}  // namespace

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
    XSetIOErrorHandler(ReturnFromIOError);
    return std::unique_ptr<XTestKeys>(new XTestKeys(display, std::move(onUntypable)));
}

XTestKeys::XTestKeys(Display* display, KeyNoteSink onUntypable)
    : display_(display),
      spare_(std::make_unique<SpareKeycode>(display)),
      untypable_(std::move(onUntypable)),
      name_(DisplayString(display)) {
    XSetIOErrorExitHandler(display_, OnConnectionLost, this);
}

XTestKeys::~XTestKeys() {
    if (!gone_) spare_->Restore();
    spare_.reset();
    XCloseDisplay(display_);  // frees the connection's memory, also after the server has gone
}

std::string XTestKeys::DisplayName() const { return name_; }

void XTestKeys::OnConnectionLost(Display*, void* self) {
    auto* keys = static_cast<XTestKeys*>(self);
    keys->gone_ = true;
    if (keys->untypable_.Sink())
        keys->untypable_.Sink()("ERROR - Lost the X display " + keys->name_ +
                                ": no key can be typed any more.");
}

void XTestKeys::ReportNothingTyped(bool press) {
    if (press && !lastPress_ && untypable_.Sink())
        untypable_.Sink()("ERROR - Nothing typed: the X display " + name_ + " has gone.");
    lastPress_ = press;
}

bool XTestKeys::Inject(std::uint16_t virtualKey, bool press) {
    if (gone_) {
        ReportNothingTyped(press);
        return false;
    }
    lastPress_ = press;
    const unsigned keycode = KeycodeFor(virtualKey, press);
    if (keycode == 0 || gone_) {
        return false;
    }
    XTestFakeKeyEvent(display_, keycode, press ? True : False, CurrentTime);
    XFlush(display_);
    return !gone_;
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
        if (gone_) return 0;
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
    while (!gone_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
}

}  // namespace platform
