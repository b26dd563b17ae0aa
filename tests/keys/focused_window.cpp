#include "focused_window.h"

#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>

namespace {

constexpr auto kSetUpBound = std::chrono::seconds(30);
constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

}  // namespace

FocusedWindow::FocusedWindow(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        return;
    }
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 100, 100, 0,
                                  BlackPixel(display_, screen), WhitePixel(display_, screen));
    // Selected before the window is mapped, or the MapNotify awaited below could be missed.
    XSelectInput(display_, window_,
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    if (!WaitFor(MapNotify, kSetUpBound)) {
        return;
    }
    // The server refuses the focus to a window that is not viewable, hence the wait for MapNotify
    // first.
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    ready_ = WaitFor(FocusIn, kSetUpBound);
}

FocusedWindow::~FocusedWindow() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

std::vector<SeenKey> FocusedWindow::ReadKeys(std::size_t count, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<SeenKey> keys;
    XEvent event;
    // The deadline covers the whole call rather than each event, so fewer than `count` keys come
    // back when it passes.
    while (keys.size() < count && NextEvent(&event, deadline)) {
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);  // as every client must
        } else if (event.type == KeyPress || event.type == KeyRelease) {
            // Index 0 is the keysym without shift: Shift and A read as `a` with ShiftMask in the
            // state.
            keys.push_back({event.type == KeyPress, XLookupKeysym(&event.xkey, 0),
                            event.xkey.state & kModifierBits, event.xkey.keycode});
        }
    }
    return keys;
}

bool FocusedWindow::NoKeyDown() {
    char keys[32];
    // The 32 bytes hold one bit for each of 256 keycodes.
    XQueryKeymap(display_, keys);
    return std::all_of(std::begin(keys), std::end(keys), [](char bits) { return bits == 0; });
}

unsigned FocusedWindow::ModifierMask(KeySym keysym) {
    const KeyCode keycode = XKeysymToKeycode(display_, keysym);
    XModifierKeymap* map = XGetModifierMapping(display_);
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            // The map has one row per modifier, in the order of the state bits: Control is row 2,
            // and 1 << 2 is ControlMask. Unused places hold 0, so a keysym without a keycode must
            // not be compared.
            if (keycode != 0 && map->modifiermap[modifier * map->max_keypermod + i] == keycode) {
                mask |= 1u << modifier;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

bool FocusedWindow::WaitFor(int type, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    XEvent event;
    while (NextEvent(&event, deadline)) {
        if (event.type == type) {
            return true;
        }
    }
    return false;
}

bool FocusedWindow::NextEvent(XEvent* event, std::chrono::steady_clock::time_point deadline) {
    // XPending sends the buffered requests and finds events that Xlib has already read, which
    // poll() on the socket would not show. The loop asks again after poll(), as the bytes may be
    // something other than an event.
    while (XPending(display_) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
    }
    XNextEvent(display_, event);
    return true;
}

// Opens its own connection because Xlib caches the keyboard mapping per connection, and an older
// one could answer from a stale copy.
KeyCode KeycodeNow(const std::string& display, KeySym keysym) {
    Display* fresh = XOpenDisplay(display.c_str());
    if (fresh == nullptr) {
        return 0;
    }
    const KeyCode keycode = XKeysymToKeycode(fresh, keysym);
    XCloseDisplay(fresh);
    return keycode;
}

std::string KeysymName(KeySym keysym) {
    const char* name = XKeysymToString(keysym);
    return name != nullptr ? name : "NoSymbol";
}
