// Pictures of the Devices dialog and of Learn... on the fixture's devices, for a person to look
// at (tools/devices_screenshots.sh runs this on a virtual display): the dialog with the
// microphone chosen, then Learn... with two buttons learned, and once it has saved them. Given a
// name, the microphone names itself so (a device's name may hold anything), and the pictures'
// names end in -named.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>

#include "device_fixture.h"
#include "platform/qt/devices_dialog.h"
#include "shot.h"

namespace {

using platform::LearnInput;

// A report of the 9-byte microphone protocol: its kind, then bytes 7 and 8.
LearnInput Mic(std::uint8_t kind, std::uint8_t byte7, std::uint8_t byte8) {
    return LearnInput::Report(0, {kind, 0, 0, 0, 0, 0, 0, byte7, byte8});
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [MICROPHONE-NAME]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::string name = argc == 3 ? argv[2] : "";
    const QString end = name.empty() ? QStringLiteral(".png") : QStringLiteral("-named.png");
    QTemporaryDir profiles;
    FakeLearnSource* source = nullptr;
    bool released = true;
    platform::DeviceTools tools = FixtureTools(profiles.path(), &source, &released);
    if (!name.empty()) {
        tools.survey = [name] {
            platform::DeviceSurvey survey = SurveyFixture();
            survey.devices.front().name = name;
            for (platform::ListedNode& listed : survey.devices.front().nodes)
                listed.node.name = name;
            return survey;
        };
    }
    platform::DevicesDialog devices(tools, nullptr);
    devices.show();
    if (!QTest::qWaitForWindowExposed(&devices)) return 1;
    auto* tree = devices.findChild<QTreeWidget*>(QStringLiteral("devices"));
    tree->setCurrentItem(tree->topLevelItem(0));
    if (!Shot(&devices, folder + "/devices-dialog" + end)) return 1;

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
    if (!Shot(prompt->window(), folder + "/learn-dialog" + end)) return 1;
    for (QPushButton* button : prompt->window()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Save")) button->click();
    return Shot(prompt->window(), folder + "/learn-saved" + end) ? 0 : 1;
}
