#include "platform/display/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/modules/module_loader.h"
#include "platform/xtest/x11_module.h"

namespace platform {

namespace {

// Set by tellgate for the window program it starts: the X display it found answering.
constexpr char kDisplayAnswered[] = "TELLGATE_X_DISPLAY_ANSWERED";

std::string WaylandSocketPath() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return {};
    if (name[0] == '/') return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    return std::string(runtime) + "/" + name;
}

}  // namespace

bool XDisplayAnswers() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    // Asked once a run: every later question has the same answer, and each asking is a connection.
    static std::optional<std::pair<std::string, bool>> asked;
    if (asked && asked->first == name) return asked->second;
    asked.emplace(name, false);
    // tellgate has just asked, before it handed over to the window program; that answer holds.
    const char* vouched = std::getenv(kDisplayAnswered);
    const bool handedOver = vouched != nullptr && std::strcmp(vouched, name) == 0;
    unsetenv(kDisplayAnswered);
    if (handedOver) return asked->second = true;
    // libX11 is loaded only where a display is named.
    std::string why;
    auto* answers = TELLGATE_MODULE_ENTRY("x11", tellgate_x11_display_answers, &why);
    if (answers == nullptr) {
        std::fprintf(stderr, "tellgate: %s: the X display %s is not used\n", why.c_str(), name);
        return false;
    }
    return asked->second = answers(name);
}

void VouchForXDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (name != nullptr && XDisplayAnswers()) setenv(kDisplayAnswered, name, 1);
}

bool WaylandDisplayAnswers() {
    std::string path = WaylandSocketPath();
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

}  // namespace platform
