#include "platform/display/display_probe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// Set by tellgate for the window program it starts: the X display it found answering, and the
// descriptor of the connection that asked, left open across the exec.
constexpr char kDisplayAnswered[] = "TELLGATE_X_DISPLAY_ANSWERED";
constexpr char kDisplayHeld[] = "TELLGATE_X_DISPLAY_HELD";

// The connection that asked, while it is held: this program's own (an Xlib display of the x11
// module), or only a descriptor handed over by the program that asked.
struct Held {
    void* connection = nullptr;
    int fd = -1;
};
Held g_held;

void SetCloseOnExec(int fd, bool close) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, close ? flags | FD_CLOEXEC : flags & ~FD_CLOEXEC);
}

void CloseHeld() {
    if (g_held.connection != nullptr) {
        std::string why;
        if (auto* disconnect = TELLGATE_MODULE_ENTRY("x11", tellgate_x11_disconnect, &why))
            disconnect(g_held.connection);
    } else if (g_held.fd >= 0) {
        close(g_held.fd);
    }
    g_held = {};
}

// The descriptor that tellgate handed over: a socket, or nothing to hold.
int HandedOverConnection() {
    const char* held = std::getenv(kDisplayHeld);
    if (held == nullptr) return -1;
    char* end = nullptr;
    const long fd = std::strtol(held, &end, 10);
    struct stat info {};
    if (end == held || *end != '\0' || fd < 0 || fd > 65535 ||
        fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
        return -1;
    SetCloseOnExec(static_cast<int>(fd), true);
    return static_cast<int>(fd);
}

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
    CloseHeld();
    asked.emplace(name, false);
    // tellgate has just asked, before it handed over to the window program; that answer holds.
    const char* vouched = std::getenv(kDisplayAnswered);
    const bool handedOver = vouched != nullptr && std::strcmp(vouched, name) == 0;
    if (handedOver) g_held.fd = HandedOverConnection();
    unsetenv(kDisplayAnswered);
    unsetenv(kDisplayHeld);
    if (handedOver) return asked->second = true;
    // libX11 is loaded only where a display is named.
    std::string why;
    auto* connect = TELLGATE_MODULE_ENTRY("x11", tellgate_x11_connect, &why);
    if (connect == nullptr) {
        std::fprintf(stderr, "tellgate: %s: the X display %s is not used\n", why.c_str(), name);
        return false;
    }
    g_held.connection = connect(name, &g_held.fd);
    if (g_held.connection == nullptr) g_held.fd = -1;
    return asked->second = g_held.connection != nullptr;
}

void VouchForXDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || !XDisplayAnswers()) return;
    setenv(kDisplayAnswered, name, 1);
    if (g_held.fd < 0) return;
    SetCloseOnExec(g_held.fd, false);
    setenv(kDisplayHeld, std::to_string(g_held.fd).c_str(), 1);
}

void ReleaseXDisplay() {
    unsetenv(kDisplayAnswered);
    unsetenv(kDisplayHeld);
    CloseHeld();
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
