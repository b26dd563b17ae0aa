// The typing figures: a device button bound to a shortcut, typed by Tellgate's XTest injector into
// a focused X client of a virtual display, beside xdotool typing the same shortcut into the same
// client.
#pragma once

#include <cstdint>

#include "report.h"

namespace bench {

// The button every typing figure presses: F1 of the simulated microphone, bound to Ctrl+A.
constexpr std::uint16_t kMicrophone = 1;
constexpr std::uint16_t kF1Pressed = 44;
constexpr std::uint16_t kF1Released = 45;

// XTest's figures, the baseline of the Wayland backends' (NaN where they were not measured).
struct XTestTyping {
    double median;
    double p99;
};

XTestTyping TypingFigures(Report& report, int samples);

// The same shortcut typed by the compositor's virtual keyboard into a native window of a headless
// sway, and by the desktop's portal (a stand-in on a bus of its own), beside XTest's figures.
void WaylandTypingFigures(Report& report, int samples, const XTestTyping& xtest);

}  // namespace bench
