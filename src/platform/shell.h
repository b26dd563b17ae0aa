// What a shell (the GUI or the headless one) provides to the window: the message loop, the view,
// timers and message boxes. Every method is called on the UI thread, except Wake.
#pragma once

#include <functional>
#include <string>

#include "platform/win_types.h"

namespace platform {

class Dialog;
class ListView;

class Shell {
  public:
    virtual ~Shell() = default;

    // Builds the window to the template, not yet shown.
    virtual void CreateView(Dialog& dialog) = 0;
    // The view of a list box control of the window (the data exchange binds it to its model).
    virtual ListView* ListControl(UINT controlId) = 0;
    // Runs the message loop until QuitLoop; the dialog's queue is drained whenever Wake is called.
    virtual void RunLoop(Dialog& dialog) = 0;
    // Makes the loop call dialog.DispatchPending() soon. Any thread.
    virtual void Wake() = 0;
    // Ends RunLoop once the current message has been handled.
    virtual void QuitLoop() = 0;
    // Starts (or restarts) a periodic timer that delivers WM_TIMER with this id to the dialog.
    virtual void SetTimer(UINT_PTR id, unsigned milliseconds) = 0;
    virtual void KillTimer(UINT_PTR id) = 0;
    // A modal box with one OK button; returns when the user has closed it.
    virtual void ShowMessageBox(const std::string& caption, const std::string& text) = 0;
    // The same box, returning once it is up; the loop goes on while it is open. A shell whose
    // boxes never wait (the headless one's line) shows it as ShowMessageBox does.
    virtual void ShowMessageBoxNoWait(const std::string& caption, const std::string& text) {
        ShowMessageBox(caption, text);
    }
    // Whether boxes are printed where the log is (the headless shell's terminal): a box need not
    // repeat there what the log says next. Any thread.
    virtual bool BoxesBesideTheLog() const { return false; }
    // Gives the window the program's icon (WM_SETICON); `big` picks the large or the small one.
    virtual void SetIcon(bool big) = 0;
    virtual void ShowMinimized() = 0;
    // Shows the window restored, in front and active (another start of the program asks for it,
    // handing on the activation token its launcher gave it, if any: a Wayland compositor lets a
    // window take the focus only with one); false where there is no window to show.
    virtual bool BringToFront(const std::string& /*activationToken*/ = {}) { return false; }
    // A line for the message log about how the window starts, where that is not as usual (a
    // Wayland desktop without a tray); empty otherwise.
    virtual std::string WindowNote() const { return {}; }
    // Destroys the window and its controls; later view calls are ignored.
    virtual void DestroyView() = 0;

    // Calls onReady on the UI thread, from the loop, whenever fd can be read or has hung up or
    // failed, until UnwatchDescriptor(fd); watching an fd again replaces its callback. onReady may
    // unwatch fd (or others) itself. False when this shell cannot watch descriptors.
    virtual bool WatchDescriptor(int fd, std::function<void()> onReady) = 0;
    // Stops watching fd; nothing happens for an fd not watched. The caller closes fd afterwards.
    virtual void UnwatchDescriptor(int fd) = 0;

    // Offers the user a way to ask the desktop again for leave to type (the tray's menu), calling
    // askAgain on the UI thread; an empty function withdraws it. False where there is no such way.
    virtual bool OfferAskAgain(std::function<void()> /*askAgain*/) { return false; }
    // The window a desktop's question should belong to, as the portals name it ("x11:1c00007");
    // empty where there is none, or none a portal can name.
    virtual std::string ParentWindowId() const { return {}; }
};

}  // namespace platform
