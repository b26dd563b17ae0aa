// The About text and the window caption.
#pragma once

#include <string>
#include <vector>

// The nine lines of the About text, for this build.
std::vector<std::string> AboutLines();
// The caption of the main window.
extern const char* const kWindowCaption;
