// The command interpreter: the line handler of the client link.
#pragma once

class CVantrelDlg;

void OnClientLine(CVantrelDlg* window, const char* line);
// Writes the client link's own notices to the message log.
void OnLinkNotice(CVantrelDlg* window, const char* line);
// Removes trailing white space (0x09-0x0D, 0x20) in place; returns the new length.
int TrimTrailingSpace(char* text);
