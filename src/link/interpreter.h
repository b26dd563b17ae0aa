// The command interpreter: the line handler of the client link.
#pragma once

class CVantrelDlg;

void OnClientLine(CVantrelDlg* window, const char* line);
// The connect's steps besides the greeting, once a client has shown it is no web page (and for
// its "login"): the lamps off, then "Tonvexa connected." in the message log.
void OnClientConnected(CVantrelDlg* window);
// Writes the client link's own notices to the message log.
void OnLinkNotice(CVantrelDlg* window, const char* line);
// Removes trailing white space (0x09-0x0D, 0x20) in place; returns the new length.
int TrimTrailingSpace(char* text);
