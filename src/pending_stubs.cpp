// Placeholders for the pieces that are being built on their own branches.
#include "app/vantrel_dlg.h"
#include "link/interpreter.h"
#include "link/server.h"

int StartServer(const char*, std::uint16_t, CVantrelDlg*, LineHandler) { return 0; }
int StopServer() { return 0; }
void JoinServer() {}
int SendText(const char*) { return 0; }
