// Pictures of the Devices dialog and of Learn... on the fixture's devices, for a person to look
// at (tools/devices_screenshots.sh runs this on a virtual display): the dialog with the
// microphone chosen, then Learn... with two buttons learned, and once it has saved them.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>

#include "device_fixture.h"
#include "platform/qt/devices_dialog.h"

namespace {

using platform::LearnInput;

// A report of the 9-byte microphone protocol: its kind, then bytes 7 and 8.
LearnInput Mic(std::uint8_t kind, std::uint8_t byte7, std::uint8_t byte8) {
    return LearnInput::Report(0, {kind, 0, 0, 0, 0, 0, 0, byte7, byte8});
}

// The window with its frame, as the screen shows it.
bool Shot(QWidget* window, const QString& path) {
    QTest::qWait(300);  // the window manager's frame and the last paint
    QRect frame = window->frameGeometry();
    QPixmap picture =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    bool saved = picture.save(path);
    std::printf("%s\n", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir profiles;
    FakeLearnSource* source = nullptr;
    bool released = true;
    platform::DevicesDialog devices(FixtureTools(profiles.path(), &source, &released), nullptr);
    devices.show();
    if (!QTest::qWaitForWindowExposed(&devices)) return 1;
    auto* tree = devices.findChild<QTreeWidget*>(QStringLiteral("devices"));
    tree->setCurrentItem(tree->topLevelItem(0));
    if (!Shot(&devices, folder + "/devices-dialog.png")) return 1;

    for (QPushButton* button : devices.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Learn...")) button->click();
    auto* prompt = devices.findChild<QLabel*>(QStringLiteral("prompt"));
    if (prompt == nullptr || source == nullptr) return 1;
    if (!QTest::qWaitForWindowExposed(prompt->window())) return 1;
    source->Push({Mic(0x9E, 0, 0), Mic(0x80, 0, 0x02), Mic(0x80, 0, 0)});  // stop
    QTest::qWait(100);
    source->Push({Mic(0x80, 0, 0x04), Mic(0x80, 0, 0)});  // play
    QTest::qWait(100);
    for (QPushButton* button : prompt->window()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Skip")) button->click();  // record
    if (!Shot(prompt->window(), folder + "/learn-dialog.png")) return 1;
    for (QPushButton* button : prompt->window()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Save")) button->click();
    return Shot(prompt->window(), folder + "/learn-saved.png") ? 0 : 1;
}
