// The window program asks whether the X display answers with a connection of its own, and keeps
// it until Qt has connected: an X server that loses its last client starts afresh, refusing
// connections meanwhile, and Qt, which connects right after the question, would end the program.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

#include "platform/qt/x_display_probe.h"
#include "support/virtual_display.h"

namespace {

constexpr char kMark[] = "TELLGATE_TEST_MARK";

// Whether the root window still has the mark that a client of the display left on it: an X
// server that started afresh has forgotten it (and the atom).
bool RootHasMark(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    const Atom mark = XInternAtom(display, kMark, True);
    bool found = false;
    if (mark != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        found = XGetWindowProperty(display, DefaultRootWindow(display), mark, 0, 1, False,
                                   XA_STRING, &type, &format, &count, &left, &data) == Success &&
                type == XA_STRING;
        if (data != nullptr) XFree(data);
    }
    XCloseDisplay(display);
    return found;
}

TEST(DisplayProbe, TheQuestionsConnectionHoldsTheServerUntilItIsClosed) {
    if (!VirtualDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error, VirtualDisplay::Reset::kWhenLastClientLeaves)) << error;
    ASSERT_TRUE(platform::XDisplayAnswersByXlib(display.Name()));
    // Another client leaves its mark and goes: the question's connection is still there, so the
    // server does not start afresh.
    Display* other = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(other, nullptr);
    const unsigned char value[] = "x";
    XChangeProperty(other, DefaultRootWindow(other), XInternAtom(other, kMark, False), XA_STRING, 8,
                    PropModeReplace, value, 1);
    XCloseDisplay(other);
    EXPECT_TRUE(RootHasMark(display.Name()));
    platform::CloseXDisplayProbe();
    platform::CloseXDisplayProbe();  // again: nothing to close
    EXPECT_FALSE(platform::XDisplayAnswersByXlib(":65535"));
}

}  // namespace
