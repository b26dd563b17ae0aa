// A small X client for the tests: a window that holds the keyboard focus and reads the key events
// that reach it, as the focused application would.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

struct SeenKey {
    bool press;
    KeySym keysym;   // as the client translates the keycode when it reads the event
    unsigned state;  // the modifier state before the event
    unsigned keycode;
};

class FocusedWindow {
  public:
    // Connects, shows a window and gives it the focus; Ready() says whether that worked.
    explicit FocusedWindow(const std::string& display);
    ~FocusedWindow();
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;

    bool Ready() const { return ready_; }
    // Reads key events until `count` have come or the bound has passed.
    std::vector<SeenKey> ReadKeys(std::size_t count,
                                  std::chrono::milliseconds bound = std::chrono::seconds(30));
    // True when the server has no key down.
    bool NoKeyDown();
    // The state bit that the modifier key of `keysym` sets, from the server's modifier map.
    unsigned ModifierMask(KeySym keysym);

  private:
    bool WaitFor(int type, std::chrono::milliseconds bound);
    bool NextEvent(XEvent* event, std::chrono::steady_clock::time_point deadline);

    Display* display_ = nullptr;
    Window window_ = 0;
    bool ready_ = false;
};

// The keycode that a fresh client finds for `keysym` now (0 for none).
KeyCode KeycodeNow(const std::string& display, KeySym keysym);
// A readable name of a keysym, for failure messages.
std::string KeysymName(KeySym keysym);
