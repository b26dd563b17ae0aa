// The shortcuts of the settings file's [buttons] table: the client's syntax (a key, then +alt,
// +ctrl, +shift, +os), with the named and media keys that a transcription player needs and the
// client's syntax lacks. Read strictly, since a mistake stops the start with its reason.
#pragma once

#include <cstdint>
#include <string>

struct ShortcutRead {
    std::int32_t code = 0;  // a hotkey code; 0 for an empty text (no binding)
    std::string problem;    // what is wrong with the text; empty when it was read
};

ShortcutRead ReadButtonShortcut(const std::string& text);
// The text that reads back as `code`, key first ("left+ctrl"); empty for 0 or a code of no key.
std::string ShortcutText(std::int32_t code);
// The keys a shortcut may name, for errors and help texts.
extern const char* const kShortcutKeys;
