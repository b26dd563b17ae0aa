#include "app/about.h"

#include <cstdio>

#ifndef TELLGATE_VERSION
#define TELLGATE_VERSION "1.2"
#endif

const char* const kWindowCaption = "Tellgate (c) 2026";

namespace {
// The compiler's __DATE__ is "Mmm dd yyyy" with the day padded by a space ("Aug  4 2009"),
// the very form the About text shows.
constexpr const char* kBuildDate = __DATE__;
const std::string kRule(43, '-');
}  // namespace

std::vector<std::string> AboutLines() {
    return {
        kRule,
        std::string("Tellgate version ") + TELLGATE_VERSION + ", built " + kBuildDate,
        kRule,
        "This program connects dictation devices such as",
        "the Philips Speech Mike and footpedals",
        "with Java programs such as Klarwave Tonvexa.",
        "Please let this program run in the background.",
        "For info on Tonvexa visit: https://www.klarwave.example/tonvexa",
        kRule,
    };
}
