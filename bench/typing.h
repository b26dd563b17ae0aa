// The typing figures: a device button bound to a shortcut, typed by Tellgate's XTest injector into
// a focused X client of a virtual display, beside xdotool typing the same shortcut into the same
// client.
#pragma once

#include "report.h"

namespace bench {

void TypingFigures(Report& report, int samples);

}  // namespace bench
