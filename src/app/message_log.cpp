// The message log and the window's own commands.
#include <string>

#include "app/about.h"
#include "app/vantrel_dlg.h"

namespace {
constexpr int kMaxLogLines = 100;
}

void CVantrelDlg::AppendLog(std::string line) {
    // From another thread (the link's), the append is one call on the UI thread, not one for each
    // of its steps: a single wait for the loop, and no line of the UI thread's between its steps.
    if (!IsUiThread()) {
        Send([this, &line] { AppendLog(std::move(line)); });
        return;
    }
    m_listMessages.InsertString(-1, line);
    if (m_listMessages.GetCount() > kMaxLogLines) m_listMessages.ResetContent();
    int count = m_listMessages.GetCount();
    m_listMessages.SetCurSel(count - 1);
    m_listMessages.SetCurSel(-1);
}

void CVantrelDlg::InsertLogLine(const char* text) { m_listMessages.InsertString(-1, text); }

void CVantrelDlg::ShowAbout() {
    for (const std::string& line : AboutLines()) AppendLog(line);
}

void CVantrelDlg::OnFileExit() { DestroyWindow(); }

void CVantrelDlg::OnClearMessages() {
    m_listMessages.ResetContent();
    OnLedOff();
}
