/*
 * Finds, inspects and closes another program's windows over an Xlib connection, and runs the
 * helper processes those windows need around them. XWindows owns one connection. Its Find returns
 * a window id that Viewable, Focused and AskToClose then take, each asking the server afresh, so
 * an id may have died in between. TrayHost and WindowManager each spawn a child with DISPLAY
 * pointed at the given display and hold the constructor back until the child reports itself or the
 * wait ends. Their destructors stop and reap it.
 */
#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace {
Display* Of(void* display) { return static_cast<Display*>(display); }

// A window may go between two looks at it (a box that closes): Xlib's own handler would end the
// test; the look then finds nothing, as its result says.
int IgnoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

XWindows::XWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // Xlib keeps one error handler for the whole process, so this also covers connections opened
    // elsewhere and stays in force after this object is gone.
    XSetErrorHandler(IgnoreError);
}

XWindows::~XWindows() {
    if (display_ != nullptr) XCloseDisplay(Of(display_));
}

unsigned long XWindows::Find(const std::string& prefix) {
    if (display_ == nullptr) return 0;
    return FindBelow(DefaultRootWindow(Of(display_)), prefix);
}

// Depth first: a child's name is tried, then everything below it, before its next sibling. The
// parent's own name is not looked at.
unsigned long XWindows::FindBelow(unsigned long parent, const std::string& prefix) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(Of(display_), parent, &root, &up, &children, &count) == 0) return 0;
    // Copied so that Xlib's list can be freed before the recursion and the early returns below.
    std::vector<Window> below(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window child : below) {
        char* name = nullptr;
        const bool named = XFetchName(Of(display_), child, &name) != 0 && name != nullptr;
        // rfind with position 0 can match only at the start, so "Tellgate (c)" finds a title that
        // begins with it, not one that contains it further on.
        const bool matches = named && std::string(name).rfind(prefix, 0) == 0;
        if (name != nullptr) XFree(name);
        if (matches) return child;
        if (unsigned long found = FindBelow(child, prefix)) return found;
    }
    return 0;
}

bool XWindows::Viewable(unsigned long window) {
    XWindowAttributes attributes;
    // The call gives 0 for a window that has gone, and only after a success is `attributes` filled
    // in. A mapped window inside an unmapped frame reports IsUnviewable, which counts as not
    // shown.
    return display_ != nullptr && XGetWindowAttributes(Of(display_), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool XWindows::Focused(unsigned long window) {
    if (display_ == nullptr) return false;
    Window focus = 0;
    int revert = 0;
    // The answer may be no window at all: 0 for no focus, or PointerRoot. The loop below stops at
    // both, and at the root window.
    XGetInputFocus(Of(display_), &focus, &revert);
    // The focus may be on a window inside it; walk up from there.
    while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(Of(display_))) {
        if (focus == window) return true;
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(Of(display_), focus, &root, &up, &children, &count) == 0) return false;
        if (children != nullptr) XFree(children);
        focus = up;
    }
    return false;
}

void XWindows::AskToClose(unsigned long window) {
    if (display_ == nullptr) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(Of(display_), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // Format 32 data is passed as longs, whatever the size of a long.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(Of(display_), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. That client decides what to do, so callers must wait for the result.
    XSendEvent(Of(display_), window, False, NoEventMask, &event);
    // XSendEvent only queues the request; without the flush it could sit in the buffer while the
    // caller waits.
    XFlush(Of(display_));
}

namespace {
// The environment with DISPLAY set to `display`.
std::vector<std::string> WithDisplay(const std::string& display) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0) env.emplace_back(*entry);
    env.push_back("DISPLAY=" + display);
    return env;
}
}  // namespace

TrayHost::TrayHost(const std::string& display) {
    std::vector<std::string> env = WithDisplay(display);
    std::vector<char*> envp;
    // These pointers reach into the strings of `env`, which must stay alive and unchanged until
    // the spawn.
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    int ready[2];
    // Close-on-exec keeps the two pipe ends out of the child; only the copy made on its standard
    // output survives, so the pipe ends when the child does.
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    char program[] = TELLGATE_TRAY_HOST;
    char* argv[] = {program, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    // posix_spawn returns an error number and may leave the pid unspecified, hence the reset to
    // -1.
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Closed before the read: while this process held a write end, a child that died would never
    // bring the end of the pipe.
    close(ready[1]);
    // Its "ready" line, or the end of the pipe when it failed.
    char line[8] = {};
    const bool isReady = pid_ > 0 && read(ready[0], line, 5) == 5 && std::string(line) == "ready";
    close(ready[0]);
    // A child that is not ready is stopped and reaped here, so Running() is false and the
    // destructor has nothing to do.
    if (!isReady && pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

TrayHost::~TrayHost() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

WindowManager::WindowManager(const std::string& display) {
    // Without openbox pid_ stays -1, and a test can ask Running() before it expects minimised
    // windows to be hidden.
    if (access("/usr/bin/openbox", X_OK) != 0) return;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0) env.emplace_back(*entry);
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    char program[] = "/usr/bin/openbox";
    char* argv[] = {program, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // A window manager announces itself on the root window once it manages the screen.
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return;
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data);
        if (data != nullptr) XFree(data);
        // `items` stays 0 until the property exists with type WINDOW. After 30 seconds the wait
        // ends without an error.
        if (items > 0 || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(x);
}

WindowManager::~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}
