#include "platform/display/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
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

XConnector askX;
// The connection that asked, held until ReleaseXDisplay, and how it closes.
void* g_held = nullptr;
void (*g_disconnect)(void*) = nullptr;

void CloseHeld() {
    if (g_held != nullptr && g_disconnect != nullptr) g_disconnect(g_held);
    g_held = nullptr;
}

// Whether a Unix socket at `address` (`length` bytes of it) takes a connection.
bool Connects(const sockaddr_un& address, socklen_t length) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return answered;
}

// The display number of a local display name (":0", ":1.0", "unix:0"); none for any other.
std::optional<unsigned> LocalDisplayNumber(const std::string& name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string host = name.substr(0, colon);
    if (!host.empty() && host != "unix") return std::nullopt;
    const char* digits = name.c_str() + colon + 1;
    char* end = nullptr;
    const unsigned long number = std::strtoul(digits, &end, 10);
    if (end == digits || (*end != '\0' && *end != '.') || number > 65535) return std::nullopt;
    return static_cast<unsigned>(number);
}

std::string WaylandSocketPath() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return {};
    // An absolute name is the whole path; otherwise wayland-0 with /run/user/1000 gives
    // /run/user/1000/wayland-0.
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
    XConnector connector = askX;
    if (connector.connect == nullptr) {
        // libX11 is loaded only where a display is named.
        std::string why;
        connector.connect = TELLGATE_MODULE_ENTRY("x11", tellgate_x11_connect, &why);
        connector.disconnect = TELLGATE_MODULE_ENTRY("x11", tellgate_x11_disconnect, &why);
        if (connector.connect == nullptr || connector.disconnect == nullptr) {
            std::fprintf(stderr, "tellgate: %s: the X display %s is not used\n", why.c_str(), name);
            return false;
        }
    }
    g_held = connector.connect(name);
    g_disconnect = connector.disconnect;
    return asked->second = g_held != nullptr;
}

void ReleaseXDisplay() { CloseHeld(); }

void AskXDisplayWith(XConnector connector) { askX = connector; }

bool XDisplayMayAnswer() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    const std::optional<unsigned> number = LocalDisplayNumber(name);
    if (!number) return true;
    // An X server on Linux listens in the abstract namespace and, unless told not to, at the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "/tmp/.X11-unix/X%u", *number);
    const auto abstractLength =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<unsigned>(length));
    if (Connects(address, abstractLength)) return true;
    std::memmove(address.sun_path, address.sun_path + 1, static_cast<std::size_t>(length) + 1);
    return Connects(address, sizeof address);
}

bool WaylandDisplayAnswers() {
    std::string path = WaylandSocketPath();
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return Connects(address, sizeof address);
}

}  // namespace platform
