// Device events: the bound keys typed first, then the line to the client, then the log line.
#include <cstdio>

#include "app/vantrel_dlg.h"
#include "device/event_names.h"
#include "link/server.h"
#include "platform/button_tap.h"
#include "platform/dict_driver.h"

bool g_firstFootSwitchEvent = true;

namespace {
std::uint16_t CodeOf(LPARAM lParam) { return static_cast<std::uint16_t>(lParam & 0xFFFF); }
std::uint16_t SourceOf(LPARAM lParam) {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
}
}  // namespace

// An event that types nothing and that no Settings dialog learns sends its line from the thread
// that has it (the simulated device's), rather than waking the UI thread first and waiting for it.
bool CVantrelDlg::HandleAtOnce(UINT message, WPARAM wParam, LPARAM lParam, WPARAM* rest) {
    if (message != platform::WM_DICT_NOTIFY || wParam == kEventLineSent) return false;
    const std::uint16_t code = CodeOf(lParam);
    if (platform::ButtonsListened() || buttons_.Binds(code)) return false;
    if (int slot = MappedSlotOfEvent(code); slot >= 0 && m_hotkeys[slot] > 0) return false;
    SendLine(EventName(code));
    *rest = kEventLineSent;
    return true;
}

LRESULT CVantrelDlg::OnDictNotify(WPARAM wParam, LPARAM lParam) {
    const std::uint16_t code = CodeOf(lParam);
    const std::uint16_t source = SourceOf(lParam);
    const char* name = EventName(code);
    if (wParam != kEventLineSent) SendKeysAndLine(source, code, name);

    if (g_firstFootSwitchEvent && source == 2) {
        g_firstFootSwitchEvent = false;
        return 0;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%s => %s", SourceName(source), name);
    AppendLog(line);
    return 0;
}

void CVantrelDlg::SendKeysAndLine(std::uint16_t source, std::uint16_t code, const char* name) {
    // A press the Settings dialog learns types nothing. The buttons bound for use without a client
    // type only while none is connected; the client's own binding of a button types otherwise,
    // before its line goes out.
    const bool learnt = platform::TellButton(source, code);
    const bool takenHere =
        learnt || buttons_.OnEvent(source, code, ClientConnected(), Services().keys);
    if (int slot = MappedSlotOfEvent(code); slot >= 0 && !takenHere)
        FireMappedKey(static_cast<unsigned>(slot));
    // Name and line feed in one piece, so no other line can come between them.
    SendLine(name);
}
