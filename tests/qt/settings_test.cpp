// File > Settings...: the dialog writes the user's settings file, a new start of the real program
// honours it, and Save and Restart ends this copy the ordinary way first.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "harness.h"
#include "platform/qt/button_bindings_editor.h"
#include "platform/qt/settings_dialog.h"
#include "window_tests.h"

extern char** environ;

namespace {

platform::SettingsDialog* OpenSettings() {
    if (!WindowRun::ClickMenuItem("File", "Settings...")) return nullptr;
    platform::SettingsDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&found] {
            found = WindowRun::Window()->findChild<platform::SettingsDialog*>();
            return found != nullptr && found->isVisible();
        },
        kHangMs);
    return found;
}

QPushButton* Button(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text().remove('&') == text) return button;
    return nullptr;
}

// A user's file and what is beneath it, as the program reads them at start.
struct Sources {
    explicit Sources(const QString& text) {
        path = dir.filePath(QStringLiteral("tellgate/tellgate.toml")).toStdString();
        // ofstream creates a file but no folders, so the folder has to come first. The stream is a
        // temporary, closed at the end of its statement, so LoadSettings reads the finished file.
        QDir().mkpath(dir.filePath(QStringLiteral("tellgate")));
        std::ofstream(path) << text.toStdString();
        std::string error;
        if (!LoadSettings("", path, {}, &sources, &error)) qWarning("%s", error.c_str());
    }
    // Reads the disk anew at each call, so it shows what a save has just written; empty when the
    // file cannot be opened.
    QString Text() const {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Owns the folder, which is deleted along with this object; a program started on it must be
    // done with it by then. It also serves as XDG_CONFIG_HOME, beneath which the program finds
    // tellgate/tellgate.toml.
    QTemporaryDir dir;
    std::string path;
    SettingsSources sources;
};

// The real program started headless with no options, in an environment changed by `settings`
// ("NAME=VALUE"); spawned rather than forked, which the race checker's build would not allow in a
// process with threads.
class HeadlessTellgate {
  public:
    explicit HeadlessTellgate(const std::vector<std::string>& settings) {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
        for (const std::string& item : settings) {
            const std::string name = item.substr(0, item.find('=') + 1);
            std::erase_if(env, [&](const std::string& old) { return old.starts_with(name); });
            env.push_back(item);
        }
        std::vector<char*> envp;
        for (std::string& item : env) envp.push_back(item.data());
        envp.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char program[] = TELLGATE_BINARY;
        char headless[] = "--headless";
        char* argv[] = {program, headless, nullptr};
        if (posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~HeadlessTellgate() {
        if (pid_ > 0) Terminate();
        if (out_ >= 0) close(out_);
    }
    // Waits, with a bound, until its standard output holds `text`.
    bool WaitFor(const std::string& text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
        while (read_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd ready{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[4096];
            ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            read_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    int Terminate() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string read_;
};

}  // namespace

void WindowTests::settingsDialogWritesTheFileAndANewStartHonoursIt() {
    Sources files(QStringLiteral("# mine\nport = 17500\n"));
    bool restarted = false;
    WindowRun run({}, false, {&files.sources, [&restarted] { restarted = true; }});
    run.Run([&] {
        platform::SettingsDialog* dialog = OpenSettings();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->findChild<QSpinBox*>()->value(), 17500);  // what the file says
        auto* keys = dialog->findChildren<QComboBox*>()[0];
        keys->setCurrentIndex(keys->findData(QStringLiteral("none")));
        dialog->findChildren<QLineEdit*>()[1]->setText(QStringLiteral("127.0.0.2"));
        dialog->findChild<QSpinBox*>()->setValue(0);
        QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kHangMs);
    });
    QVERIFY(!run.TimedOut());
    QVERIFY(!restarted);
    QCOMPARE(files.Text(),
             QStringLiteral("# mine\nport = 0\nkeys = \"none\"\nlisten = \"127.0.0.2\"\n"));

    // The real program, started as a user would (no options), runs with what was saved.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
    HeadlessTellgate tellgate({"XDG_CONFIG_HOME=" + files.dir.path().toStdString(),
                               "XDG_RUNTIME_DIR=" + runtime.path().toStdString()});
    QVERIFY(tellgate.WaitFor("Listening on 127.0.0.2:"));
    QVERIFY(tellgate.WaitFor("Keys: none, nothing will be typed (keys = \"none\" in " +
                             files.path + ")."));
    QCOMPARE(tellgate.Terminate(), 0);
}

// A binding for use without a client, made as a user makes it: Learn..., the button pressed on the
// virtual device window, the shortcut pressed on the keyboard, "held" ticked, Save.
void WindowTests::aButtonLearnedFromTheVirtualDeviceIsSaved() {
    Sources files(QStringLiteral("port = 17500\n[buttons]\nplay = \"q\"  # middle pedal\n"));
    WindowRun run({}, true, {&files.sources, [] {}});
    run.Run([&] {
        platform::SettingsDialog* dialog = OpenSettings();
        QVERIFY(dialog != nullptr);
        QWidget* editor = dialog;
        auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("bindings"));
        QVERIFY(list != nullptr);
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("q"));

        QTest::mouseClick(Button(editor, "Learn..."), Qt::LeftButton);
        QVERIFY(WindowRun::ClickMenuItem("Help", "Virtual device..."));
        QWidget* rewind = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (rewind =
                 [] {
                     for (QWidget* top : QApplication::topLevelWidgets())
                         if (auto* b = top->findChild<QPushButton*>(QStringLiteral("fsw:frwd")))
                             return b;
                     return static_cast<QPushButton*>(nullptr);
                 }()) != nullptr,
            kHangMs);
        QTest::mousePress(rewind, Qt::LeftButton);
        QTest::mouseRelease(rewind, Qt::LeftButton);
        auto* chosen = dialog->findChild<QComboBox*>(QStringLiteral("button"));
        QTRY_COMPARE_WITH_TIMEOUT(chosen->currentText(), QStringLiteral("frwd"), kHangMs);
        auto* shortcut = dialog->findChild<QLineEdit*>(QStringLiteral("shortcut"));
        QTest::keyClick(shortcut, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(shortcut->text(), QStringLiteral("left+ctrl"));
        dialog->findChild<QCheckBox*>(QStringLiteral("hold"))->setChecked(true);
        QCOMPARE(list->rowCount(), 2);

        // A mistake is shown and stops the save.
        shortcut->setText(QStringLiteral("left+ctl"));
        QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("problem"))->text(),
                 QStringLiteral("Shortcut of frwd: unknown modifier 'ctl' (expected alt, ctrl, "
                                "shift or os)"));
        QTest::keyClick(shortcut, Qt::Key_Left, Qt::ControlModifier);
        QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kHangMs);
    });
    QVERIFY(!run.TimedOut());
    QCOMPARE(files.Text(), QStringLiteral("port = 17500\n[buttons]\nplay = \"q\"  # middle pedal\n"
                                          "frwd = { shortcut = \"left+ctrl\", hold = true }\n"));
}

// A shortcut being typed that does not read yet shows in the list as the line has it, marked, for
// as long as it stays so: choosing another button and coming back keeps it, and Save waits.
void WindowTests::theBindingsListShowsWhatTheShortcutLineHolds() {
    platform::ButtonBindingsEditor editor(nullptr,
                                          {{"play", {"q", false}}, {"frwd", {"left", true}}});
    auto* list = editor.findChild<QTableWidget*>(QStringLiteral("bindings"));
    auto* button = editor.findChild<QComboBox*>(QStringLiteral("button"));
    auto* line = editor.findChild<QLineEdit*>(QStringLiteral("shortcut"));
    QVERIFY(list != nullptr && button != nullptr && line != nullptr);
    // The list's row of a button, by its name: its shortcut's cell; null when it has none.
    auto cell = [list](const QString& name) -> QTableWidgetItem* {
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->item(row, 0)->text() == name) return list->item(row, 1);
        return nullptr;
    };
    auto marked = [](QTableWidgetItem* item) { return !item->icon().isNull(); };
    auto selected = [list] {
        const QList<QTableWidgetItem*> items = list->selectedItems();
        return items.isEmpty() ? QString() : list->item(items[0]->row(), 0)->text();
    };
    const QString why = QStringLiteral("unknown modifier 'ctl' (expected alt, ctrl, shift or os)");

    button->setCurrentText(QStringLiteral("frwd"));
    QCOMPARE(selected(), QStringLiteral("frwd"));  // the row that the line edits
    line->setText(QStringLiteral("left+ctl"));
    QCOMPARE(cell("frwd")->text(), QStringLiteral("left+ctl"));
    QVERIFY(marked(cell("frwd")));
    QCOMPARE(cell("frwd")->toolTip(), QStringLiteral("Not a shortcut: ") + why);
    QVERIFY(!marked(cell("play")));
    QCOMPARE(QString::fromStdString(editor.Problem()), QStringLiteral("Shortcut of frwd: ") + why);

    button->setCurrentText(QStringLiteral("play"));
    QCOMPARE(line->text(), QStringLiteral("q"));
    QVERIFY(marked(cell("frwd")));
    QVERIFY(!editor.Problem().empty());
    button->setCurrentText(QStringLiteral("frwd"));
    QCOMPARE(line->text(), QStringLiteral("left+ctl"));

    line->setText(QStringLiteral("left+ctrl"));
    QCOMPARE(cell("frwd")->text(), QStringLiteral("left+ctrl"));
    QVERIFY(!marked(cell("frwd")));
    QVERIFY(editor.Problem().empty());
    QCOMPARE(editor.Bindings().at("frwd"), (ButtonSetting{"left+ctrl", true}));

    // One that never read, emptied: the button is unbound, and nothing is left to refuse.
    button->setCurrentText(QStringLiteral("stop"));
    QCOMPARE(selected(), QString());
    line->setText(QStringLiteral("x+"));
    QVERIFY(marked(cell("stop")));
    QCOMPARE(selected(), QStringLiteral("stop"));
    line->clear();
    QVERIFY(cell("stop") == nullptr);
    QVERIFY(editor.Problem().empty());
    QCOMPARE(editor.Bindings().size(), std::size_t{2});
}

// From the first setting to the last, then the buttons that leave: the bindings below the form
// come before Save, and the dialog opens on the first setting.
void WindowTests::tabGoesThroughTheSettingsAsTheyAreRead() {
    Sources files(QStringLiteral("[buttons]\nplay = \"q\"\n"));
    WindowRun run({}, false, {&files.sources, [] {}});
    run.Run([&] {
        QCOMPARE(TabOrderAgainstReading(WindowRun::Window()), QString());
        platform::SettingsDialog* dialog = OpenSettings();
        QVERIFY(dialog != nullptr);
        QCOMPARE(TabOrderAgainstReading(dialog), QString());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                                  static_cast<QWidget*>(dialog->findChildren<QComboBox*>()[0]),
                                  kHangMs);
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::saveAndRestartEndsThisCopyTheOrdinaryWay() {
    Sources files{QString()};
    bool restarted = false;
    WindowRun run({}, false, {&files.sources, [&restarted] { restarted = true; }});
    // Left open so that the button has to end the dialog; a close posted by the harness would hide
    // a restart that did not.
    int ended = run.Run(
        [&] {
            platform::SettingsDialog* dialog = OpenSettings();
            QVERIFY(dialog != nullptr);
            dialog->findChild<QSpinBox*>()->setValue(17501);
            QTest::mouseClick(Button(dialog, "Save and Restart"), Qt::LeftButton);
        },
        WindowRun::AfterScript::kLeaveOpen);
    // The watchdog also ends the dialog with IDCANCEL, so the result checked below means something
    // only once this has passed.
    QVERIFY(!run.TimedOut());
    QVERIFY(restarted);
    QCOMPARE(ended, IDCANCEL);  // as the close box ends it
    QVERIFY(TraceHasShutdown(run.Trace()));
    QCOMPARE(files.Text(), QStringLiteral("port = 17501\n"));
}

void WindowTests::aBadSettingIsShownAndNothingIsWritten() {
    Sources files(QStringLiteral("driver = \"sim\"\n"));
    WindowRun run({}, false, {&files.sources, [] {}});
    run.Run([&] {
        platform::SettingsDialog* dialog = OpenSettings();
        QVERIFY(dialog != nullptr);
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
        // A layout that reads as one but does not compile would stop the next start.
        dialog->findChildren<QLineEdit*>()[0]->setText(QStringLiteral("zz"));
        QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QVERIFY2(problem->text().startsWith(
                     QStringLiteral("Layout: cannot compile keyboard layout 'zz'")),
                 qPrintable(problem->text()));
        dialog->findChildren<QLineEdit*>()[0]->clear();
        dialog->findChildren<QLineEdit*>()[1]->setText(QStringLiteral("example.org"));
        QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QVERIFY(problem->isVisible());
        QVERIFY(problem->text().startsWith(QStringLiteral("Listen on: not an IPv4 or IPv6 address")));
        // The file changed by hand meanwhile, into one with a mistake: it is left as it is.
        std::ofstream(files.path) << "port = \"x\"\n";
        dialog->findChildren<QLineEdit*>()[1]->setText(QStringLiteral("127.0.0.1"));
        dialog->findChild<QSpinBox*>()->setValue(1);
        QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
        QVERIFY(problem->text().contains(QStringLiteral(":1:8: port: not a number")));
        QVERIFY(dialog->isVisible());
    });
    QVERIFY(!run.TimedOut());
    QCOMPARE(files.Text(), QStringLiteral("port = \"x\"\n"));
}

void WindowTests::eachKeysChoiceSaysWhatItReaches_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("node");  // "missing", "closed" or "open"
    QTest::addColumn<QString>("says");
    QTest::newRow("xtest") << "xtest" << "open" << "reaches X11 windows only";
    QTest::newRow("uinput, no module") << "uinput" << "missing" << "modprobe uinput";
    QTest::newRow("uinput, no access") << "uinput" << "closed" << "get write access";
    QTest::newRow("uinput, works") << "uinput" << "open" << "reaches every window";
    QTest::newRow("auto") << "auto" << "open" << "can be written: uinput works here";
    QTest::newRow("virtual-keyboard") << "virtual-keyboard"
                                      << "open"
                                      << "wlroots compositor";
    QTest::newRow("portal") << "portal"
                            << "open"
                            << "allow it in the desktop's dialog";
    QTest::newRow("auto, on Wayland") << "auto"
                                      << "open"
                                      << "virtual keyboard, else the desktop's portal";
    QTest::newRow("none") << "none" << "open" << "not typed";
    QTest::newRow("record") << "record:/tmp/k" << "open" << "written to /tmp/k";
}

void WindowTests::eachKeysChoiceSaysWhatItReaches() {
    QFETCH(QString, keys);
    QFETCH(QString, node);
    QFETCH(QString, says);
    QTemporaryDir dir;
    // KeysMeaning takes the node's path, so a plain file plays the device node and the outcome
    // does not depend on the machine's own uinput.
    QString path = dir.filePath(QStringLiteral("uinput"));
    if (node != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (node == "closed") file.setPermissions(QFileDevice::ReadOwner);
    }
    // Root may write to anything: a node closed to others is open to it.
    if (node == "closed" && geteuid() == 0) QSKIP("root can write to every node");
    QVERIFY2(platform::KeysMeaning(keys.toStdString(), path.toStdString()).contains(says),
             qPrintable(platform::KeysMeaning(keys.toStdString(), path.toStdString())));
}

namespace {

// Opens Settings in a running window, lets `change` set its controls, and saves.
void SaveInDialog(const std::function<void(platform::SettingsDialog*)>& change) {
    platform::SettingsDialog* dialog = OpenSettings();
    QVERIFY(dialog != nullptr);
    change(dialog);
    QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kHangMs);
}

QString KeysShown(platform::SettingsDialog* dialog) {
    return dialog->findChildren<QComboBox*>()[0]->currentData().toString();
}

void ChooseKeys(platform::SettingsDialog* dialog, const QString& keys) {
    auto* box = dialog->findChildren<QComboBox*>()[0];
    box->setCurrentIndex(box->findData(keys));
}

}  // namespace

// The same copy, two saves: the second shows and keeps what the first wrote.
void WindowTests::aSecondSaveKeepsWhatTheFirstWrote() {
    Sources files(QStringLiteral("# mine\n"));
    WindowRun run({}, false, {&files.sources, [] {}});
    run.Run([&] {
        SaveInDialog([](platform::SettingsDialog* dialog) { ChooseKeys(dialog, "none"); });
        SaveInDialog([](platform::SettingsDialog* dialog) {
            QCOMPARE(KeysShown(dialog), QStringLiteral("none"));
            dialog->findChild<QSpinBox*>()->setValue(17500);
        });
    });
    QVERIFY(!run.TimedOut());
    QCOMPARE(files.Text(), QStringLiteral("# mine\nkeys = \"none\"\nport = 17500\n"));
}

// A hand edit made while Tellgate runs is shown when the dialog opens, and one made while the
// dialog is open is kept by its save.
void WindowTests::aHandEditWhileRunningIsShownAndKept() {
    Sources files(QStringLiteral("port = 17500\n"));
    WindowRun run({}, false, {&files.sources, [] {}});
    run.Run([&] {
        std::ofstream(files.path) << "port = 17501\nkeys = \"xtest\"\n";
        platform::SettingsDialog* dialog = OpenSettings();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->findChild<QSpinBox*>()->value(), 17501);
        QCOMPARE(KeysShown(dialog), QStringLiteral("xtest"));
        std::ofstream(files.path) << "port = 17501\nkeys = \"xtest\"\nlayout = \"fr\"  # by hand\n";
        dialog->findChildren<QLineEdit*>()[1]->setText(QStringLiteral("::1"));
        QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kHangMs);
    });
    QVERIFY(!run.TimedOut());
    QCOMPARE(files.Text(), QStringLiteral("port = 17501\nkeys = \"xtest\"\nlayout = \"fr\"  # by "
                                          "hand\nlisten = \"::1\"\n"));
}

// A file an editor wrote with a byte order mark and CRLF line ends: two changes in one save land
// on their values, and the window stays up.
void WindowTests::aFileWithAByteOrderMarkIsEditedInPlace() {
    Sources files(QStringLiteral("\uFEFFport = 1\r\nkeys = \"xtest\"\r\n"));
    WindowRun run({}, false, {&files.sources, [] {}});
    run.Run([&] {
        SaveInDialog([](platform::SettingsDialog* dialog) {
            QCOMPARE(dialog->findChild<QSpinBox*>()->value(), 1);
            dialog->findChild<QSpinBox*>()->setValue(2);
            ChooseKeys(dialog, "uinput");
        });
    });
    QVERIFY(!run.TimedOut());
    QFile saved(QString::fromStdString(files.path));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("\xEF\xBB\xBFport = 2\r\nkeys = \"uinput\"\r\n"));
}

// A FIFO put in the settings file's place while Tellgate runs (opening it waited for a writer, in
// the window's thread): the dialog opens at once and names it, and Save leaves it as it is.
void WindowTests::aFifoInPlaceOfTheSettingsFileIsNamedAndLeftAlone() {
    Sources files(QStringLiteral("port = 17500\n"));
    const QString refused = QString::fromStdString(files.path + ": cannot be read: a FIFO");
    WindowRun run({}, false, {&files.sources, [] {}});
    run.Run([&] {
        QVERIFY(QFile::remove(QString::fromStdString(files.path)));
        QCOMPARE(mkfifo(files.path.c_str(), 0600), 0);
        platform::SettingsDialog* dialog = OpenSettings();
        QVERIFY(dialog != nullptr);
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), refused);
        QCOMPARE(dialog->findChild<QSpinBox*>()->value(), 17500);  // as the start read it
        dialog->findChild<QSpinBox*>()->setValue(17501);
        QTest::mouseClick(Button(dialog, "Save"), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QCOMPARE(problem->text(), refused);
    });
    QVERIFY(!run.TimedOut());
    struct stat after {};
    QCOMPARE(lstat(files.path.c_str(), &after), 0);
    QVERIFY(S_ISFIFO(after.st_mode));
}
