// A look at another program's windows on an X display, as a person sees them: whether one is
// shown, and whether it has the keyboard focus.
#pragma once

#include <sys/types.h>

#include <string>

class XWindows {
  public:
    explicit XWindows(const std::string& display);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool Connected() const { return display_ != nullptr; }
    // The first window whose name begins with `prefix`, searched through every level (a window
    // manager puts clients in frames); 0 when there is none.
    unsigned long Find(const std::string& prefix);
    // Mapped, with every ancestor mapped: on screen rather than minimised.
    bool Viewable(unsigned long window);
    // The keyboard focus is on it (or on a window inside it).
    bool Focused(unsigned long window);
    // Asks it to close, as a window manager's close box does (WM_DELETE_WINDOW).
    void AskToClose(unsigned long window);

  private:
    unsigned long FindBelow(unsigned long parent, const std::string& prefix);
    void* display_ = nullptr;
};

// Starts a window manager (openbox) on the display when one is installed, and waits until it has
// taken the screen; it ends with this object. Without one, minimised windows stay mapped.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    bool Running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// A desktop's tray on the display (tellgate_tray_host), for as long as this object lives; ready
// once it owns the tray's selection.
class TrayHost {
  public:
    explicit TrayHost(const std::string& display);
    ~TrayHost();
    bool Running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};
