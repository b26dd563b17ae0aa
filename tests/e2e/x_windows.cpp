/*
 * Looks up another program's windows through Xlib and runs openbox as a child process for the
 * tests. An id from Find goes into Viewable or Focused; the three share the connection opened by
 * the constructor, and without one they answer 0 or false. WindowManager starts the child with its
 * own environment, then polls the root window over a second, short-lived connection. Its
 * destructor ends the child and reaps it.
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
}  // namespace

XWindows::XWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XWindows::~XWindows() {
    if (display_ != nullptr) XCloseDisplay(Of(display_));
}

unsigned long XWindows::Find(const std::string& prefix) {
    if (display_ == nullptr) return 0;
    return FindBelow(DefaultRootWindow(Of(display_)), prefix);
}

// Searches depth first: a child's own name is tested before its descendants, and its whole subtree
// before the next sibling.
unsigned long XWindows::FindBelow(unsigned long parent, const std::string& prefix) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(Of(display_), parent, &root, &up, &children, &count) == 0) return 0;
    // The ids are copied so that Xlib's list is freed before the recursion and on every path. With
    // no children the pointer is null and the count 0, which gives an empty vector.
    std::vector<Window> below(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window child : below) {
        char* name = nullptr;
        const bool named = XFetchName(Of(display_), child, &name) != 0 && name != nullptr;
        const bool matches = named && std::string(name).rfind(prefix, 0) == 0;
        if (name != nullptr) XFree(name);
        if (matches) return child;
        if (unsigned long found = FindBelow(child, prefix)) return found;
    }
    return 0;
}

bool XWindows::Viewable(unsigned long window) {
    XWindowAttributes attributes;
    // A window that is mapped inside an unmapped frame has the state IsUnviewable, so it counts as
    // not shown.
    return display_ != nullptr && XGetWindowAttributes(Of(display_), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool XWindows::Focused(unsigned long window) {
    if (display_ == nullptr) return false;
    Window focus = 0;
    int revert = 0;
    // The answer can be None (0) or PointerRoot, which are no windows to query, so the walk stops
    // at them as it does at the root.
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

WindowManager::WindowManager(const std::string& display) {
    if (access("/usr/bin/openbox", X_OK) != 0) return;
    std::vector<std::string> env;
    // The inherited DISPLAY is left out, so the entry added below is the only one.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0) env.emplace_back(*entry);
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    // These pointers reach into the strings of `env`, which must not grow or go away before the
    // spawn.
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    char program[] = "/usr/bin/openbox";
    char* argv[] = {program, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // After a failed spawn the value of pid_ is unspecified, so it is set back to -1 for Running()
    // and the destructor.
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // A window manager announces itself on the root window once it manages the screen.
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return;
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // A missing property is no error: the call succeeds with 0 items, and the loop asks again.
        XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data);
        if (data != nullptr) XFree(data);
        if (items > 0 || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(x);
}

WindowManager::~WindowManager() {
    // The guard matters: kill() with -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}
