/*
 * Turns the numeric codes of device events and sources into fixed strings, and a press into its
 * mapped-key slot. Low codes index one table directly; the sparse higher ones are searched for in
 * a second table, which also supplies the slots.
 */
#include "device/event_names.h"

namespace {
// Codes 0 to 29, in order.
constexpr const char* kButtonEvents[] = {
    "Error",
    "ERROR",
    "STOP_P",
    "STOP_R",
    "PLAY_P",
    "PLAY_R",
    "RECORD_P",
    "RECORD_R",
    "INSERT_P",
    "INSERT_R",
    "LETTEREND_P",
    "LETTEREND_R",
    "FRWD_P",
    "FRWD_R",
    "FFWD_P",
    "FFWD_R",
    "PRIORITY_P",
    "PRIORITY_R",
    "CCBUTTON_P",
    "CCBUTTON_R",
    "PSTOGGLE_P",
    "PSTOGGLE_R",
    "CMD_TRIGGER_PRESSED",
    "CMD_TRIGGER_RELEASED",
    "CMD_DIRECT_STOP_PRESSED",
    "CMD_DIRECT_STOP_RELEASED",
    "CMD_DIRECT_PLAY_PRESSED",
    "CMD_DIRECT_PLAY_RELEASED",
    "CMD_DIRECT_RECORD_PRESSED",
    "CMD_DIRECT_RECORD_RELEASED",
};

struct MappedButton {
    std::uint16_t code;
    const char* name;
    // Index into the mapped-key names f1, f2, f3, f4, eol, so the two orders must agree.
    int slot;
};
// Only the presses of the function buttons have names.
constexpr MappedButton kMappedButtons[] = {
    {10, "LETTEREND_P", 4}, {44, "F1_P", 0}, {46, "F2_P", 1}, {48, "F3_P", 2}, {50, "F4_P", 3},
};
}  // namespace

const char* EventName(std::uint16_t code) {
    // Code 10 is answered here; its row in kMappedButtons serves only the slot lookup.
    if (code < sizeof kButtonEvents / sizeof kButtonEvents[0]) return kButtonEvents[code];
    for (const MappedButton& button : kMappedButtons) {
        if (button.code == code) return button.name;
    }
    return "Error";
}

const char* SourceName(std::uint16_t source) {
    switch (source) {
        case 1:
            return "MIC";
        case 2:
            return "FSW";
        default:
            return "Error";
    }
}

int MappedSlotOfEvent(std::uint16_t code) {
    // 10 gives slot 4, but its release, 11, has no row and gives -1.
    for (const MappedButton& button : kMappedButtons) {
        if (button.code == code) return button.slot;
    }
    return -1;
}
