// The main window's command ids by name, for commands sent from outside (`send-command`).
#pragma once

#include <optional>
#include <string>

#include "platform/win_types.h"

// The id of a command name (ID_LED_SCAN) or number (32784); none when it is neither.
std::optional<UINT> CommandIdFromText(const std::string& text);
// All names, space-separated.
std::string CommandNames();
