// Placeholders for the pieces that are being built on their own branches.
#include "app/vantrel_dlg.h"
#include "link/interpreter.h"
#include "link/server.h"
#include "platform/key_backend.h"

int StartServer(const char*, std::uint16_t, CVantrelDlg*, LineHandler) { return 0; }
int StopServer() { return 0; }
void JoinServer() {}
int SendText(const char*) { return 0; }
void OnClientLine(CVantrelDlg*, const char*) {}
int CVantrelDlg::LookupMappedKey(const char*) { return -1; }
int CVantrelDlg::AssignMappedKey(char*) { return -1; }
LRESULT CVantrelDlg::OnSetHotkey(WPARAM, LPARAM) { return -1; }
int CVantrelDlg::FireMappedKey(unsigned) { return 0; }
namespace platform {
namespace {
struct NoKeys : KeyInjector {
    bool Inject(std::uint16_t, bool) override { return true; }
};
}  // namespace
KeyBackend CreateKeyInjector(const std::string&, bool) {
    return {std::make_unique<NoKeys>(), "Keys: none", ""};
}
}  // namespace platform
