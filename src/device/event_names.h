// The names of device events and of their sources, as the client and the log see them.
#pragma once

#include <cstdint>

// The event's name: "RECORD_P" for 6, "Error" for every code without a name.
const char* EventName(std::uint16_t code);
// "MIC", "FSW", or "Error".
const char* SourceName(std::uint16_t source);
// The mapped-key slot a press fires first (F1-F4, end of letter), or -1.
int MappedSlotOfEvent(std::uint16_t code);

// Set at program start; cleared by the first foot-switch event, which goes unlogged.
extern bool g_firstFootSwitchEvent;
