// The window is a program of its own (tellgate-window), so that tellgate without a window loads
// no GUI library at all.
#pragma once

// Whether a window is wanted and a display may answer for it (the window program asks in full).
bool WindowWanted(bool headless);
// Replaces this process with the window program, same arguments; returns only when it cannot be
// started, having said why on standard error.
void StartWindowProgram(char** argv);
