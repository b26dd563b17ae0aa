/*
 * Draws the program's picture with a coloured lamp dot at the bottom right and, while a client is
 * connected, a badge at the top right, then fades the result if no device is present. The build's
 * tool walks every look at each picture size, picks the source file by size, and saves the drawing
 * under the look's name. Nothing is kept between calls.
 */
#include "platform/qt/pictures/state_pictures.h"

#include <QPainter>
#include <QPen>

namespace platform {

namespace {

const QColor kRecord(0xE0, 0x1B, 0x24);
const QColor kInsert(0x2E, 0xC2, 0x7E);
const QColor kCommand(0xF5, 0xA6, 0x00);
const QColor kUnlit(0x4A, 0x48, 0x50);
const QColor kBadge(0x1C, 0x71, 0xD8);
const QColor kOutline(0xFF, 0xFF, 0xFF);
constexpr double kFaded = 0.35;

// The floor keeps the lamp visible in small pictures: 16 gives 8, but 12 gives 7 rather than 6.
double LampDiameter(int size) { return qMax(7.0, size * 0.5); }
double BadgeDiameter(int size) { return qMax(6.0, size * 0.34); }

void Dot(QPainter& painter, QPointF centre, double diameter, const QColor& fill, int size) {
    // A light rim keeps the dot apart from any panel colour.
    painter.setPen(QPen(kOutline, qMax(1.0, size / 24.0)));
    // Up to size 24 the rim is 1 wide and half of it lies outside the ellipse, so the half pixel
    // off the radius keeps the dot within its diameter.
    painter.setBrush(fill);
    painter.drawEllipse(centre, diameter / 2 - 0.5, diameter / 2 - 0.5);
}

QImage Blank(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so they must be cleared before painting.
    image.fill(Qt::transparent);
    return image;
}

const char* LampName(LampColour lamp) {
    switch (lamp) {
        case LampColour::kRecord:
            return "record";
        case LampColour::kInsert:
            return "insert";
        case LampColour::kCommand:
            return "command";
        case LampColour::kOff:
            break;
    }
    return "off";
}

}  // namespace

QColor ColourOf(LampColour lamp) {
    switch (lamp) {
        case LampColour::kRecord:
            return kRecord;
        case LampColour::kInsert:
            return kInsert;
        case LampColour::kCommand:
            return kCommand;
        case LampColour::kOff:
            break;
    }
    return kUnlit;
}

// One radius in from the right and bottom edges: size 16 gives diameter 8 and centre (12, 12).
QPointF LampCentre(int size) {
    double radius = LampDiameter(size) / 2;
    return {size - radius, size - radius};
}

QPointF BadgeCentre(int size) {
    double radius = BadgeDiameter(size) / 2;
    return {size - radius, radius};
}

// Relies on the sizes being in ascending order; an edge above them all gets the last.
int ProgramFileSizeFor(int edge) {
    for (int size : kProgramFileSizes)
        if (size >= edge) return size;
    return kProgramFileSizes.back();
}

QString PictureName(const PictureLook& look) {
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(LampName(look.lamp)),
             look.client ? QLatin1String("client") : QLatin1String("alone"),
             look.present ? QLatin1String("present") : QLatin1String("faded"));
}

// Gives 4 x 2 x 2 = 16 looks. A new lamp colour must be added here by hand, and to both switches,
// or it is named and coloured as off.
std::vector<PictureLook> AllLooks() {
    std::vector<PictureLook> looks;
    for (LampColour lamp :
         {LampColour::kOff, LampColour::kRecord, LampColour::kInsert, LampColour::kCommand})
        for (bool client : {false, true})
            for (bool present : {false, true}) looks.push_back({lamp, client, present});
    return looks;
}

QImage DrawStatePicture(const QImage& program, const PictureLook& look, int size) {
    QImage whole = Blank(size);
    {
        // The block ends this painter before the image is returned or drawn from.
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(QRect(0, 0, size, size), program);
        Dot(painter, LampCentre(size), LampDiameter(size), ColourOf(look.lamp), size);
        if (look.client) Dot(painter, BadgeCentre(size), BadgeDiameter(size), kBadge, size);
    }
    if (look.present) return whole;
    // Faded while no device is there to speak into, the dots with the rest: drawn whole first, so
    // that a dot does not show the microphone through it.
    QImage faded = Blank(size);
    QPainter painter(&faded);
    painter.setOpacity(kFaded);
    painter.drawImage(0, 0, whole);
    return faded;
}

}  // namespace platform
