#include "app/vantrel_dlg.h"

#include <string>

#include "app/ids.h"
#include "link/interpreter.h"
#include "link/server.h"
#include "platform/shell.h"

CVantrelDlg::CVantrelDlg(platform::Shell& shell, DlgServices services)
    : platform::Dialog(shell), services_(std::move(services)), buttons_(services_.buttons) {
    OnPostsDropped([this](std::size_t count) {
        AppendLog("ERROR - Dropped " + std::to_string(count) +
                  (count == 1 ? " message" : " messages") + ": the message queue was full.");
    });
}

CVantrelDlg::~CVantrelDlg() = default;

void CVantrelDlg::DoDataExchange() {
    m_listMessages.Attach(*this);
    m_listMessages.SetView(GetShell().ListControl(IDC_MESSAGE_LIST));
}

bool CVantrelDlg::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    GetShell().SetIcon(true);
    GetShell().SetIcon(false);

    if (int code = OpenDictCtrl(); code != 0) {
        ReportOpenFailure(code);
        return false;
    }
    if (ActivateDictCtrl() != 0) return false;

    ShowAbout();
    ScanDevices();
    if (!services_.keysNote.empty()) AppendLog(services_.keysNote);
    if (!buttons_.Empty())
        AppendLog("Buttons while no client is connected: " + buttons_.Summary() + ".");
    if (const std::string note = GetShell().WindowNote(); !note.empty()) AppendLog(note);
    // Last: where it listens follows the start-up lines, said here with them rather than handed
    // over by the server thread, which goes straight to its first accept.
    StartServer(services_.listenAddress.c_str(), services_.port, this, OnClientLine, OnLinkNotice,
                OnClientConnected);
    GetShell().ShowMinimized();
    startedUp_ = true;
    return true;
}

void CVantrelDlg::ShutDownForExit() {
    if (IsDestroyed() || shutDownForExit_) return;
    shutDownForExit_ = true;
    buttons_.ReleaseAll(services_.keys);
    StopServer();
    ShutDownDriver();
}

bool CVantrelDlg::DestroyWindow() {
    // No key stays down after Tellgate has gone.
    buttons_.ReleaseAll(services_.keys);
    StopServer();
    ShutDownDriver();
    return platform::Dialog::DestroyWindow();
}
