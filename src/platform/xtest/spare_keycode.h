// Lends an unused keycode to a keysym that the keymap lacks (F13 to F24 on many keymaps), so that
// XTest can type it. The binding outlives the key's release until the next press of another key:
// the receiving client reads the new mapping only when it gets to the events, which may be later.
#pragma once

#include <X11/Xlib.h>

namespace platform {

class SpareKeycode {
  public:
    explicit SpareKeycode(Display* display) : display_(display) {}
    SpareKeycode(const SpareKeycode&) = delete;
    SpareKeycode& operator=(const SpareKeycode&) = delete;

    // The keycode now bound to `keysym`, binding it first if needed; 0 when no keycode is free.
    KeyCode Bind(KeySym keysym);
    // The keycode bound to `keysym`, or 0 when it is not the one bound.
    KeyCode BoundTo(KeySym keysym) const { return keysym == bound_ ? keycode_ : 0; }
    // Gives the lent keycode its empty mapping back; nothing when none is lent.
    void Restore();

  private:
    KeyCode FindUnused() const;
    bool SetMapping(KeySym keysym);

    Display* display_;
    KeyCode keycode_ = 0;
    KeySym bound_ = NoSymbol;
};

}  // namespace platform
