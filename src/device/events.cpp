// Device events: the bound keys typed first, then the line to the client, then the log line.
#include <cstdio>

#include "app/vantrel_dlg.h"
#include "device/event_names.h"
#include "link/server.h"
#include "platform/button_tap.h"

bool g_firstFootSwitchEvent = true;

LRESULT CVantrelDlg::OnDictNotify(WPARAM, LPARAM lParam) {
    auto code = static_cast<std::uint16_t>(lParam & 0xFFFF);
    auto source = static_cast<std::uint16_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);

    // A press the Settings dialog learns types nothing. The buttons bound for use without a client
    // type only while none is connected; the client's own binding of a button types otherwise,
    // before its line goes out.
    const bool learnt = platform::TellButton(source, code);
    const bool takenHere =
        learnt || buttons_.OnEvent(source, code, ClientConnected(), Services().keys);
    if (int slot = MappedSlotOfEvent(code); slot >= 0 && !takenHere)
        FireMappedKey(static_cast<unsigned>(slot));

    const char* name = EventName(code);
    // Name and line feed in one piece, so no other line can come between them.
    SendLine(name);

    if (g_firstFootSwitchEvent && source == 2) {
        g_firstFootSwitchEvent = false;
        return 0;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%s => %s", SourceName(source), name);
    AppendLog(line);
    return 0;
}
