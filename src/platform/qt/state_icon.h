// The state at a glance as a picture and as words: the program's icon with the lamp drawn in its
// colour, a badge while a client is connected, and faded while no device is present.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <initializer_list>

#include "platform/qt/pictures/state_pictures.h"
#include "platform/status_board.h"

namespace platform {

struct LampLook {
    LampColour lamp;  // lit
    bool blinks;
    QString words;  // "record, blinking"
};

// The lamp's colours: record red, insert green, command amber; off (and the dark half of a
// blink) a dark grey.
LampLook LookOfLamp(std::uint32_t state);
QColor UnlitLampColour();

// The sizes a state icon is shown in, each one of kPictureSizes: a window's icon goes to the X
// server whole with every change of state (the window manager shows it small; menus and task
// switchers take the installed icon), a tray's is shown at a panel's sizes.
inline constexpr std::initializer_list<int> kWindowIconSizes = {16, 24, 32};
inline constexpr std::initializer_list<int> kTrayIconSizes = {16, 22, 24, 32, 48};

// The program's icon with the state drawn over it, in each of `sizes`, from the pictures drawn at
// build time; `lampLit` false shows the lamp dark (the other half of a blink).
QIcon StateIcon(const StatusSnapshot& status, bool lampLit,
                std::initializer_list<int> sizes = kTrayIconSizes);
// The program's own picture at each size it is drawn in, decoded once, when a size is first
// drawn (the icon keeps what it decoded, in every copy of the icon).
const QIcon& ProgramIcon();
// The same in words, for a tooltip: one line each for the link (where it listens), the client
// (its program and pid), the device and the lamp.
QString StateText(const StatusSnapshot& status);
// The link and its client, a line each, for the window.
QString LinkText(const StatusSnapshot& status);

}  // namespace platform
