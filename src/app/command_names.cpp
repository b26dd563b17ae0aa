/*
 * Turns the text of a command into its id and lists the known names, both from one table, so a
 * name added there is at once accepted and listed. A name must match exactly, case included; other
 * text is read as a decimal number up to 65535, which needs no entry in the table.
 */
#include "app/command_names.h"

#include "app/ids.h"
#include "platform/core/parse_number.h"

namespace {
struct NamedCommand {
    const char* name;
    UINT id;
};

constexpr NamedCommand kCommands[] = {
    {"IDOK", IDOK},
    {"IDCANCEL", IDCANCEL},
    {"IDC_CLEAR_MESSAGES", IDC_CLEAR_MESSAGES},
    {"ID_FILE_EXIT", ID_FILE_EXIT},
    {"ID_LED_REC", ID_LED_REC},
    {"ID_LED_RECBL", ID_LED_RECBL},
    {"ID_LED_INS", ID_LED_INS},
    {"ID_LED_INSBL", ID_LED_INSBL},
    {"ID_LED_CMD", ID_LED_CMD},
    {"ID_LED_CMDBL", ID_LED_CMDBL},
    {"ID_LED_OFF", ID_LED_OFF},
    {"ID_LED_SCAN", ID_LED_SCAN},
    {"ID_HELP_DEVICES", ID_HELP_DEVICES},
    {"ID_HELP_ABOUT", ID_HELP_ABOUT},
};
}  // namespace

std::optional<UINT> CommandIdFromText(const std::string& text) {
    for (const NamedCommand& command : kCommands) {
        if (text == command.name) return command.id;
    }
    // A command id is the low word of WM_COMMAND's wParam.
    return platform::ParseNumber(text, 0xFFFF, platform::Digits::kDecimal);
}

std::string CommandNames() {
    std::string names;
    for (const NamedCommand& command : kCommands) {
        // The space goes before each name but the first, so the list has none at either end.
        if (!names.empty()) names += ' ';
        names += command.name;
    }
    return names;
}
