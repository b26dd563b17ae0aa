#include "app/command_names.h"

#include <cerrno>
#include <cstdlib>

#include "app/ids.h"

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
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
    errno = 0;
    unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    // A command id is the low word of WM_COMMAND's wParam.
    if (errno != 0 || value > 0xFFFF) return {};
    return static_cast<UINT>(value);
}

std::string CommandNames() {
    std::string names;
    for (const NamedCommand& command : kCommands) {
        if (!names.empty()) names += ' ';
        names += command.name;
    }
    return names;
}
