// The pictures of the state icon: the program's icon with the lamp as a dot in its colour, a badge
// while a client is connected, and the whole faded while no device is present. Drawn for every
// look and size when Tellgate is built (make_state_pictures.cpp), so that a start decodes a few
// small files rather than painting them.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <array>
#include <vector>

namespace platform {

enum class LampColour { kOff, kRecord, kInsert, kCommand };

struct PictureLook {
    LampColour lamp = LampColour::kOff;
    bool client = false;   // a client is connected
    bool present = false;  // a device is present
};

// Every size a picture is drawn in (the window's and the tray's sizes).
inline constexpr std::array<int, 5> kPictureSizes = {16, 22, 24, 32, 48};
// The sizes of the program icon's files (data/icons/tellgate-N.png).
inline constexpr std::array<int, 6> kProgramFileSizes = {16, 32, 48, 64, 128, 256};

QColor ColourOf(LampColour lamp);
// Where the lamp's dot and the client's badge sit in a picture of this size.
QPointF LampCentre(int size);
QPointF BadgeCentre(int size);

// The smallest program file at least `edge` pixels wide, so that a picture is only ever scaled
// down.
int ProgramFileSizeFor(int edge);
// A look's name, as the build names its files ("record-client-present" makes
// record-client-present-32.png and the other sizes).
QString PictureName(const PictureLook& look);
std::vector<PictureLook> AllLooks();
// The picture of `look` over `program`, the program's picture already at `size`.
QImage DrawStatePicture(const QImage& program, const PictureLook& look, int size);

}  // namespace platform
