// The application: the single-instance guard, then the main window as a modal dialog.
#pragma once

#include "app/vantrel_dlg.h"
#include "platform/core/instance_lock.h"

namespace platform {
class ControlChannel;
}

class CVantrelApp {
public:
    CVantrelApp(platform::Shell& shell, DlgServices services, platform::ControlChannel& control);

    // The body of the process; false in every case, as the process ends when it returns.
    bool InitInstance();
    // 0, or 1 when the driver could not be opened or activated.
    int ExitStatus() const { return exitStatus_; }

    platform::InstanceLock m_hMutex;

private:
    void ServeCommands(CVantrelDlg& window);

    platform::Shell& shell_;
    DlgServices services_;
    platform::ControlChannel& control_;
    int exitStatus_ = 0;
};
