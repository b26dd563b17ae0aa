// The application: the single-instance guard, then the main window as a modal dialog.
#pragma once

#include <memory>

#include "app/vantrel_dlg.h"
#include "platform/core/instance_lock.h"

namespace platform {
class ControlChannel;
}

class CVantrelApp {
  public:
    // Takes the guard "Vantrel.exe"; false when another copy of this user holds it, or when the
    // guard cannot be had at all (said on standard error; ExitStatus is then 1).
    bool TakeInstanceLock();
    // The body of the process: runs the main window until it closes. False in every case, as the
    // process ends when it returns. Takes the guard first unless that was done already.
    bool InitInstance(platform::Shell& shell, DlgServices services,
                      platform::ControlChannel& control);
    // 0, or 1 when the guard could not be had or the driver could not be opened or activated.
    int ExitStatus() const { return exitStatus_; }
    // The main window while it exists (UI thread), else none.
    CVantrelDlg* Window() const { return window_.get(); }

    platform::InstanceLock m_hMutex;

  private:
    void ServeCommands(platform::ControlChannel& control);

    bool lockTaken_ = false;
    std::unique_ptr<CVantrelDlg> window_;
    int exitStatus_ = 0;
};
