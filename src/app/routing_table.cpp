// The main window's routing table: one entry per window message or command id, bound to its
// handler. A shell only delivers messages; which handler runs is decided here.
#include <variant>

#include "app/ids.h"
#include "app/vantrel_dlg.h"
#include "platform/dict_driver.h"

namespace {

using MessageHandler = LRESULT (CVantrelDlg::*)(WPARAM, LPARAM);
using CommandHandler = void (CVantrelDlg::*)();
using TimerHandler = void (CVantrelDlg::*)(UINT_PTR);

struct Route {
    UINT message;
    UINT commandId;  // WM_COMMAND only
    // The type held here also decides what the handler is passed: both parameters, nothing, or
    // wParam as the timer id.
    std::variant<MessageHandler, CommandHandler, TimerHandler> handler;
};

// Searched from the top and the first match wins, so a second entry for the same message or
// command would not be reached. Entries other than WM_COMMAND carry command id 0, which is not
// compared.
const Route kRoutes[] = {
    {platform::WM_DICT_NOTIFY, 0, &CVantrelDlg::OnDictNotify},
    {WM_SET_HOTKEY, 0, &CVantrelDlg::OnSetHotkey},
    {WM_COMMAND, IDC_CLEAR_MESSAGES, &CVantrelDlg::OnClearMessages},
    {WM_COMMAND, ID_FILE_EXIT, &CVantrelDlg::OnFileExit},
    {WM_COMMAND, ID_LED_CMD, &CVantrelDlg::OnLedCmd},
    {WM_COMMAND, ID_LED_CMDBL, &CVantrelDlg::OnLedCmdBlink},
    {WM_COMMAND, ID_LED_INS, &CVantrelDlg::OnLedIns},
    {WM_COMMAND, ID_LED_INSBL, &CVantrelDlg::OnLedInsBlink},
    {WM_COMMAND, ID_LED_REC, &CVantrelDlg::OnLedRec},
    {WM_COMMAND, ID_LED_RECBL, &CVantrelDlg::OnLedRecBlink},
    {WM_COMMAND, ID_LED_OFF, &CVantrelDlg::OnLedOff},
    {WM_COMMAND, ID_LED_SCAN, &CVantrelDlg::OnLedScan},
    {WM_COMMAND, ID_HELP_DEVICES, &CVantrelDlg::ScanDevices},
    {WM_COMMAND, ID_HELP_ABOUT, &CVantrelDlg::ShowAbout},
    {WM_TIMER, 0, &CVantrelDlg::OnTimer},
};

// For example, wParam 0x8010 (32784) selects ID_LED_SCAN, while 0x18010 has the same low word but
// notification code 1 and matches no entry.
bool Matches(const Route& route, UINT message, WPARAM wParam) {
    if (route.message != message) return false;
    // A command entry matches its id with notification code 0 only.
    return message != WM_COMMAND || (LoWord(wParam) == route.commandId && HiWord(wParam) == 0);
}

}  // namespace

// Runs at most one handler. *result is written for a MessageHandler only; after a command or a
// timer it keeps the caller's value.
bool CVantrelDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const Route& route : kRoutes) {
        if (!Matches(route, message, wParam)) continue;
        if (auto* handler = std::get_if<MessageHandler>(&route.handler)) {
            *result = (this->**handler)(wParam, lParam);
        } else if (auto* command = std::get_if<CommandHandler>(&route.handler)) {
            (this->**command)();
        } else {
            (this->*std::get<TimerHandler>(route.handler))(wParam);
        }
        return true;
    }
    // No entry matched: nothing has run and *result is untouched.
    return false;
}
