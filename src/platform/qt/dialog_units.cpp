/*
 * Measures a font and scales dialog units to pixels with it: both ToPixels overloads put the base
 * units from BaseUnitsOf through MulDiv.
 */
#include "platform/qt/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <cstdint>

namespace platform {

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Windows rounds the average of the 52 letters to the nearest pixel.
    int width = metrics.horizontalAdvance(kAlphabet);
    // Adding 26, half of 52, rounds to the nearest: a width of 390 (7.5 a letter) gives 416 / 52 =
    // 8.
    return {(width + 26) / 52, metrics.height()};
}

int MulDiv(int number, int numerator, int denominator) {
    // The product of two ints fits in 64 bits. The denominator must be positive.
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t half = denominator / 2;
    // Division truncates toward zero, so the half is added away from it: -6 / 4 becomes -8 / 4 =
    // -2.
    std::int64_t rounded =
        product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

QSize ToPixels(const DialogBaseUnits& units, int width, int height) {
    return {MulDiv(width, units.cx, 4), MulDiv(height, units.cy, 8)};
}

QRect ToPixels(const DialogBaseUnits& units, int x, int y, int width, int height) {
    return {QPoint(MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8)), ToPixels(units, width, height)};
}

}  // namespace platform
