// The message log and the window's own commands.
#include <string>

#include "app/about.h"
#include "app/vantrel_dlg.h"

namespace {
constexpr int kMaxLogLines = 100;
}

void CVantrelDlg::AppendLog(std::string line) {
    // From another thread (the link's), the append is one call on the UI thread, not one for each
    // of its steps, so no line of the UI thread's comes between them; and that thread goes on
    // without waiting for the loop (the link takes its next client while its "Waiting" line is
    // still on its way to the log). Its lines keep their order among its own sent calls.
    if (!IsUiThread()) {
        SendNoWait([this, line = std::move(line)]() mutable { AppendLog(std::move(line)); });
        return;
    }
    m_listMessages.InsertString(-1, line);
    if (m_listMessages.GetCount() > kMaxLogLines) m_listMessages.ResetContent();
    int count = m_listMessages.GetCount();
    m_listMessages.SetCurSel(count - 1);
    m_listMessages.SetCurSel(-1);
}

// Applies no limit of its own, but its lines count towards the 100 when AppendLog next runs.
void CVantrelDlg::InsertLogLine(const char* text) { m_listMessages.InsertString(-1, text); }

void CVantrelDlg::ShowAbout() {
    for (const std::string& line : AboutLines()) AppendLog(line);
}

void CVantrelDlg::OnFileExit() { DestroyWindow(); }

void CVantrelDlg::OnClearMessages() {
    m_listMessages.ResetContent();
    OnLedOff();
}
