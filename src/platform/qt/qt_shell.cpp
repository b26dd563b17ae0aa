#include "platform/qt/qt_shell.h"

namespace platform {
bool GuiDisplayReachable() { return false; }
std::unique_ptr<Shell> CreateQtShell(int&, char**) { return nullptr; }
}  // namespace platform
