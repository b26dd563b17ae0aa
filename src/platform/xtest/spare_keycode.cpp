#include "platform/xtest/spare_keycode.h"

#include <X11/Xutil.h>

namespace platform {
namespace {

bool g_mappingFailed = false;

int NoteMappingError(Display*, XErrorEvent*) {
    g_mappingFailed = true;
    return 0;
}

// True when the keycode carries no keysym at all, so no real key or layout uses it.
bool IsEmpty(const KeySym* keysyms, int perKeycode) {
    for (int i = 0; i < perKeycode; ++i) {
        if (keysyms[i] != NoSymbol) {
            return false;
        }
    }
    return true;
}

}  // namespace

KeyCode SpareKeycode::Bind(KeySym keysym) {
    if (keysym == bound_) {
        return keycode_;
    }
    if (keycode_ == 0) {
        keycode_ = FindUnused();
    }
    if (keycode_ == 0 || !SetMapping(keysym)) {
        return 0;
    }
    bound_ = keysym;
    return keycode_;
}

void SpareKeycode::Restore() {
    if (bound_ == NoSymbol) {
        return;
    }
    SetMapping(NoSymbol);
    bound_ = NoSymbol;
}

KeyCode SpareKeycode::FindUnused() const {
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display_, &first, &last);
    int perKeycode = 0;
    KeySym* keysyms =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perKeycode);
    if (keysyms == nullptr) {
        return 0;
    }
    KeyCode unused = 0;
    // From the top down: the low keycodes are the ones real keyboards send.
    for (int keycode = last; keycode > first && unused == 0; --keycode) {
        if (IsEmpty(keysyms + (keycode - first) * perKeycode, perKeycode)) {
            unused = static_cast<KeyCode>(keycode);
        }
    }
    XFree(keysyms);
    return unused;
}

// Sets the keysym on both levels, so a held shift types the same key. Synchronous, so the new
// mapping stands (and every client has been told of it) before any key event that needs it.
bool SpareKeycode::SetMapping(KeySym keysym) {
    KeySym levels[2] = {keysym, keysym};
    g_mappingFailed = false;
    // A refused request must not end the program, which Xlib's default handler would do.
    XErrorHandler previous = XSetErrorHandler(NoteMappingError);
    XChangeKeyboardMapping(display_, keycode_, 2, levels, 1);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !g_mappingFailed;
}

}  // namespace platform
