// Dialog units to pixels, the way Windows lays out a dialog template: horizontal units are a
// quarter of the font's average character width, vertical units an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace platform {

struct DialogBaseUnits {
    int cx;  // average width of the letters A-Z and a-z, in pixels
    int cy;  // height of the font (ascent plus descent), in pixels
};

// The base units of a dialog set in `font`.
DialogBaseUnits BaseUnitsOf(const QFont& font);
// number * numerator / denominator, rounded half away from zero (Windows' MulDiv).
int MulDiv(int number, int numerator, int denominator);
QSize ToPixels(const DialogBaseUnits& units, int width, int height);
QRect ToPixels(const DialogBaseUnits& units, int x, int y, int width, int height);

}  // namespace platform
