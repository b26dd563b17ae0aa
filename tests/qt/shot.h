// A picture of a top-level window with its frame, as the screen shows it, for the picture tools
// (tools/*_screenshots.sh), which run them on a virtual display.
#pragma once

#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdio>

// Saves the picture to `path` and prints the path.
inline bool Shot(QWidget* window, const QString& path) {
    QTest::qWait(300);  // the window manager's frame and the last paint
    QRect frame = window->frameGeometry();
    QPixmap picture =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    bool saved = picture.save(path);
    std::printf("%s\n", qPrintable(path));
    return saved;
}
