/*
 * One table pairs each button name with its press code, and the lookup and both name lists walk
 * it. A name shown in a help text is therefore one that ButtonEventCode accepts, and a new row is
 * enough to add a button.
 */
#include "platform/sim/sim_buttons.h"

namespace platform {

namespace {
struct Button {
    const char* name;
    std::uint16_t pressCode;  // the release is the next code
};

// The rows' order is the order of both name lists. A press code must leave the code after it free
// for the release.
constexpr Button kButtons[] = {
    {"stop", 2},         {"play", 4},
    {"record", 6},       {"insert", 8},
    {"eol", 10},         {"frwd", 12},
    {"ffwd", 14},        {"priority", 16},
    {"cc", 18},          {"pstoggle", 20},
    {"trigger", 22},     {"direct-stop", 24},
    {"direct-play", 26}, {"direct-record", 28},
    {"f1", 44},          {"f2", 46},
    {"f3", 48},          {"f4", 50},
};
}  // namespace

// The name must match exactly, case included. "eol" gives 10 for a press and 11 for a release.
std::optional<std::uint16_t> ButtonEventCode(const std::string& name, bool press) {
    for (const Button& button : kButtons) {
        if (name == button.name)
            return static_cast<std::uint16_t>(button.pressCode + (press ? 0 : 1));
    }
    return std::nullopt;
}

std::vector<std::string> ButtonNameList() {
    std::vector<std::string> names;
    for (const Button& button : kButtons) names.emplace_back(button.name);
    return names;
}

std::string ButtonNames() {
    std::string names;
    for (const Button& button : kButtons) {
        if (!names.empty()) names += ' ';
        names += button.name;
    }
    return names;
}

}  // namespace platform
