#include <cstring>

#include "app/ids.h"
#include "app/vantrel_dlg.h"
#include "keys/hotkey.h"
#include "keys/token.h"

namespace {

// The names of "sethk", in the order of their slots.
constexpr const char* kMappedKeyNames[kMappedKeySlots] = {"f1", "f2", "f3", "f4", "eol"};

}  // namespace

int CVantrelDlg::LookupMappedKey(const char* name) {
    for (int slot = 0; slot < kMappedKeySlots; ++slot) {
        if (std::strcmp(name, kMappedKeyNames[slot]) == 0) {
            return slot;
        }
    }
    return -1;
}

// Runs on the server thread: it never touches the slots, it posts the store to the UI thread.
int CVantrelDlg::AssignMappedKey(char* argument) {
    const int length = static_cast<int>(std::strlen(argument));
    // Lowers the name in place and ends it where the '=' stood.
    const std::int32_t nameLength = ReadToken(argument, argument, length + 1, '=');
    const int slot = LookupMappedKey(argument);
    if (slot < 0) {
        AppendLog("ERROR - Rejected mapped key.");
        return -1;
    }
    // Without an '=' the name itself is the shortcut text: "f3" alone binds the F3 key.
    const std::int32_t code = ParseHotkeySpec(argument + nameLength + 1);
    if (code < 0) {
        AppendLog("ERROR - Rejected hot key.");
        AppendLog("Rejected because " + HotkeySpecProblem(argument + nameLength + 1) + ".");
        return code;
    }
    AppendLog(code == 0 ? "Cleared hot key." : "Accepted hot key.");
    // A binding the client was told of is never lost to a full queue: the caller waits for room.
    const bool posted =
        PostMessageWaiting(WM_SET_HOTKEY, static_cast<WPARAM>(slot), static_cast<LPARAM>(code));
    return posted ? 0 : -1;
}

LRESULT CVantrelDlg::OnSetHotkey(WPARAM wParam, LPARAM lParam) {
    if (wParam >= kMappedKeySlots) {
        return -1;
    }
    m_hotkeys[wParam] = static_cast<std::int32_t>(lParam);
    return 0;
}

int CVantrelDlg::FireMappedKey(unsigned slot) {
    if (slot >= kMappedKeySlots) {
        return -1;
    }
    const std::int32_t code = m_hotkeys[slot];
    if (code > 0) {
        SendHotkey(Services().keys, code);
    }
    return 0;
}
