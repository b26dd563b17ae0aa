// Pictures of File > Settings... on the files an editor or a slip leaves, for a person to look at
// (tools/settings_screenshots.sh runs this on a virtual display): a file with a byte order mark
// and CRLF line ends, opened again after a save that changed two settings (the file as saved is
// written beside it, escaped as the log is), a shortcut typed with a slip, and a file with a
// mistake, named at its place.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/core/escape.h"
#include "platform/qt/settings_dialog.h"
#include "shot.h"

namespace {

QPushButton* Button(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text().remove('&') == text) return button;
    return nullptr;
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The dialog as it opens on the file as it is now, pictured.
bool ShotOfDialog(const SettingsSources& sources, const QString& path) {
    platform::SettingsDialog dialog(nullptr, sources, [] {});
    dialog.show();
    return QTest::qWaitForWindowExposed(&dialog) && Shot(&dialog, path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir config;
    const std::string path = config.filePath(QStringLiteral("tellgate.toml")).toStdString();
    std::ofstream(path, std::ios::binary)
        << "\xEF\xBB\xBF# mine\r\nport = 1\r\nkeys = \"xtest\"\r\n";
    SettingsSources sources;
    std::string error;
    if (!LoadSettings("", path, {}, &sources, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    {
        platform::SettingsDialog first(nullptr, sources, [] {});
        first.show();
        if (!QTest::qWaitForWindowExposed(&first)) return 1;
        first.findChild<QSpinBox*>()->setValue(2);
        auto* keys = first.findChildren<QComboBox*>()[0];
        keys->setCurrentIndex(keys->findData(QStringLiteral("uinput")));
        QTest::mouseClick(Button(&first, QStringLiteral("Save")), Qt::LeftButton);
        if (first.isVisible()) return 1;
    }
    const std::string saved = platform::EscapeControlBytes(Contents(path)) + "\n";
    QFile text(folder + QStringLiteral("/settings-bom-crlf-saved.txt"));
    if (!text.open(QIODevice::WriteOnly)) return 1;
    text.write(saved.data(), static_cast<qint64>(saved.size()));
    text.close();
    std::printf("%s", saved.c_str());
    if (!ShotOfDialog(sources, folder + QStringLiteral("/settings-bom-crlf-after-save.png")))
        return 1;

    // A shortcut typed with a slip, then Save: the list shows it as typed, marked.
    {
        platform::SettingsDialog slip(nullptr, sources, [] {});
        slip.show();
        if (!QTest::qWaitForWindowExposed(&slip)) return 1;
        slip.findChild<QComboBox*>(QStringLiteral("button"))
            ->setCurrentText(QStringLiteral("frwd"));
        slip.findChild<QLineEdit*>(QStringLiteral("shortcut"))->setText(QStringLiteral("left+ctl"));
        QTest::mouseClick(Button(&slip, QStringLiteral("Save")), Qt::LeftButton);
        if (!slip.isVisible() ||
            !Shot(&slip, folder + QStringLiteral("/settings-shortcut-slip.png")))
            return 1;
    }

    // Broken by hand while Tellgate runs: a text without its quotes.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF# mine\r\nport = 2\r\nkeys = uinput\r\n";
    return ShotOfDialog(sources, folder + QStringLiteral("/settings-broken-file.png")) ? 0 : 1;
}
