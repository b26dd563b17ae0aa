// The main window as the user meets it: built to the template, its button, menus and keys, and
// its message log on screen.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>
#include <algorithm>

#include "app/about.h"
#include "app/ids.h"
#include "device/model_table.h"
#include "harness.h"
#include "link/server_state.h"
#include "platform/qt/main_window.h"
#include "platform/dict_driver.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/log_view.h"
#include "window_tests.h"

namespace {

// Reads the bytes as UTF-8, which suits plain ASCII lines. logLinesKeepEveryByte uses the lone
// byte 0xE9, so it spells out its expected text instead.
QStringList ToQt(const std::vector<std::string>& lines) {
    QStringList texts;
    for (const std::string& line : lines) texts << QString::fromStdString(line);
    return texts;
}

// A separator would appear here as an empty text, so comparing the whole list also shows that the
// menu has none.
QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    return texts;
}

// The client link's lines of the start come from its own thread, in their own time: a test that
// counts the lines shown waits for them first.
bool StartLogged(WindowRun& run) {
    return QTest::qWaitFor(
        [&run] {
            const std::vector<std::string> lines = run.Dialog().m_listMessages.Lines();
            return std::find(lines.begin(), lines.end(), "----- Waiting for client to connect.") !=
                   lines.end();
        },
        kHangMs);
}

}  // namespace

// Checks the window against positions and sizes in dialog units, turned into pixels with the font
// in use, so the test holds whatever the size of that font on the screen.
void WindowTests::windowIsBuiltToTheTemplate() {
    WindowRun run;
    run.Run([] {
        QMainWindow* window = WindowRun::Window();
        QVERIFY(window != nullptr);
        QCOMPARE(window->windowTitle(), QString::fromLatin1(kWindowCaption));
        QVERIFY(window->isMinimized());
        QVERIFY(!window->windowIcon().isNull());
        QVERIFY(window->windowIcon().availableSizes().contains(QSize(32, 32)));

        // The template's size at first, which is also the least; minimise and close boxes.
        QCOMPARE(window->size(), window->minimumSize());
        // With a fixed size the two would be equal, so this shows that the window can grow.
        QVERIFY(window->maximumSize().width() > window->minimumSize().width());
        Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);

        QWidget* client = window->centralWidget();
        QCOMPARE(client->font().family(),
                 QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QCOMPARE(client->font().pointSize(), 8);
        // Dialog units depend on the font, so they must come from the font the controls really
        // use.
        platform::DialogBaseUnits units = platform::BaseUnitsOf(client->font());
        // The numbers below fit into these 210 by 214 units: the list ends at 7 + 196 = 203
        // across, and the button at 192 + 15 = 207 down, which leaves 7 units at the right and at
        // the bottom.
        QCOMPARE(client->size(), platform::ToPixels(units, 210, 214));

        // Without a name findChild takes a label it meets first, so this relies on the caption
        // being that one.
        auto* caption = client->findChild<QLabel*>();
        QCOMPARE(caption->text(), QStringLiteral("Device Messages"));
        QCOMPARE(caption->geometry(), platform::ToPixels(units, 7, 7, 65, 8));

        QListWidget* list = WindowRun::List();
        QCOMPARE(list->geometry(), platform::ToPixels(units, 7, 18, 196, 172));
        QVERIFY(list->frameShape() != QFrame::NoFrame);
        QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(list->textElideMode(), Qt::ElideNone);  // long lines are scrolled, not shortened
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        // Sorting would break the order of the log, in which the newest line is the last.
        QVERIFY(!list->isSortingEnabled());

        QPushButton* clear = WindowRun::ClearButton();
        QCOMPARE(clear->text(), QStringLiteral("Clear Messages"));
        QCOMPARE(clear->geometry(), platform::ToPixels(units, 7, 192, 195, 15));

        // Menus without mnemonics or shortcut keys.
        QStringList menus;
        for (QAction* top : window->menuBar()->actions()) menus << top->text();
        QCOMPARE(menus, (QStringList{"File", "Help"}));
        QList<QAction*> tops = window->menuBar()->actions();
        QCOMPARE(MenuTexts(tops[0]->menu()), (QStringList{"Exit"}));
        // This run has no virtual device, so its menu item must not be in the list.
        QCOMPARE(MenuTexts(tops[1]->menu()),
                 (QStringList{"Display connected devices", "About Tellgate"}));
        for (QAction* top : tops)
            for (QAction* item : top->menu()->actions()) QVERIFY(item->shortcut().isEmpty());
    });
    QVERIFY(!run.TimedOut());
}

// The line below the log (where the link listens, who is connected) can be selected with the
// mouse, to copy an address from it.
void WindowTests::theLinkLineCanBeSelectedWithTheMouse() {
    WindowRun run;
    run.Run([] {
        auto* line = WindowRun::Window()->statusBar()->findChild<QLabel*>();
        QVERIFY(line != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(line->text().startsWith(QStringLiteral("Link: listening on ")),
                                 kHangMs);
        const QFontMetrics metrics(line->font());
        QTest::mouseDClick(line, Qt::LeftButton, {},
                           QPoint(metrics.horizontalAdvance(QStringLiteral("Link: lis")),
                                  line->contentsRect().top() + metrics.height() / 2));
        QCOMPARE(line->selectedText(), QStringLiteral("listening"));
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::startupLinesAreShown() {
    WindowRun run;
    run.Run([&run] {
        // The view shows exactly what the log holds, in order.
        QTRY_COMPARE_WITH_TIMEOUT(WindowRun::Shown(), ToQt(run.Dialog().m_listMessages.Lines()),
                                  kHangMs);
        QCOMPARE(WindowRun::Shown().first(), QStringLiteral("Device <dictctrl> opened"));
        QTRY_COMPARE_WITH_TIMEOUT(WindowRun::List()->selectedItems().size(), 0, kHangMs);
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::clearMessagesEmptiesTheLogAndTurnsTheLampsOff() {
    WindowRun run;
    run.Run([&run] {
        QVERIFY(StartLogged(run));
        WindowRun::Window()->showNormal();
        run.Dialog().DispatchMessage(WM_COMMAND, ID_LED_REC, 0);
        QCOMPARE(run.Driver().Lamp(), platform::LED_REC);
        QTRY_VERIFY_WITH_TIMEOUT(WindowRun::List()->count() > 0, kHangMs);

        QTest::mouseClick(WindowRun::ClearButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(WindowRun::List()->count(), 0, kHangMs);
        QVERIFY(run.Dialog().m_listMessages.Lines().empty());
        QCOMPARE(run.Driver().Lamp(), platform::LED_OFF);
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::enterOnTheFocusedButtonPressesIt() {
    WindowRun run;
    bool stillOpen = false;
    run.Run([&] {
        WindowRun::Window()->showNormal();
        QPushButton* clear = WindowRun::ClearButton();
        clear->setFocus();
        QTest::keyClick(clear, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(WindowRun::List()->count(), 0, kHangMs);
        stillOpen = !run.Dialog().IsDestroyed() && WindowRun::Window() != nullptr;
    });
    QVERIFY(stillOpen);
    QVERIFY(!run.TimedOut());
}

// The expected lines are the complete log after the command. A run with default options has the
// model in row 7 connected, so that is the one to be found.
void WindowTests::helpMenuItems_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("devices") << "Display connected devices"
                             << QStringList{QStringLiteral("Found ") + ModelTable()[7].displayName};
    QTest::newRow("about") << "About Tellgate" << ToQt(AboutLines());
}

void WindowTests::helpMenuItems() {
    QFETCH(QString, item);
    QFETCH(QStringList, expected);
    WindowRun run;
    run.Run([&] {
        QVERIFY(StartLogged(run));
        QTest::mouseClick(WindowRun::ClearButton(), Qt::LeftButton);
        QVERIFY(WindowRun::ClickMenuItem("Help", item));
        QTRY_COMPARE_WITH_TIMEOUT(WindowRun::Shown(), expected, kHangMs);
        QCOMPARE(ToQt(run.Dialog().m_listMessages.Lines()), expected);
    });
    QVERIFY(!run.TimedOut());
}

// "result" is the value Run() must return: 0 for the menu's Exit, IDOK for either Enter key,
// IDCANCEL for Escape and the close box.
void WindowTests::everyWayOfClosingRunsTheShutdown_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("File > Exit") << "exit" << 0;
    QTest::newRow("Escape") << "escape" << IDCANCEL;
    QTest::newRow("Enter") << "return" << IDOK;
    QTest::newRow("keypad Enter") << "enter" << IDOK;
    QTest::newRow("close box") << "close" << IDCANCEL;
}

// The script does nothing but start one way of closing, and the run is told not to close the
// window itself. The checks after Run() then show that the result, the end of the dialog and the
// shutdown in the trace came from that one action.
void WindowTests::everyWayOfClosingRunsTheShutdown() {
    QFETCH(QString, how);
    QFETCH(int, result);
    WindowRun run;
    int ended = run.Run(
        [&] {
            WindowRun::Window()->showNormal();
            QListWidget* list = WindowRun::List();
            if (how == "exit") QVERIFY(WindowRun::ClickMenuItem("File", "Exit"));
            // The keys go to the list, as they would from a user reading the log, so the list must
            // not keep them from the dialog.
            if (how == "escape") QTest::keyClick(list, Qt::Key_Escape);
            if (how == "return") QTest::keyClick(list, Qt::Key_Return);
            // Qt has two codes for Enter: Key_Return for the main keyboard and Key_Enter for the
            // keypad. Each needs its own row.
            if (how == "enter") QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
            if (how == "close") WindowRun::Window()->close();
        },
        WindowRun::AfterScript::kLeaveOpen);
    QVERIFY(!run.TimedOut());
    QCOMPARE(ended, result);
    QVERIFY(run.Dialog().IsDestroyed());
    QVERIFY(WindowRun::Window() == nullptr);
    QVERIFY(TraceHasShutdown(run.Trace()));
}

void WindowTests::withATrayTheKeysThatCloseHideTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

// Where the tray holds Tellgate, the keys that close the window hide it, as its close box does:
// a stray Escape must not end the client link and the device.
void WindowTests::withATrayTheKeysThatCloseHideTheWindow() {
    QFETCH(int, key);
    WindowRun run;
    run.Run([&] {
        auto* window = dynamic_cast<platform::MainWindow*>(WindowRun::Window());
        QVERIFY(window != nullptr);
        window->HideOnCloseWhile([] { return true; });
        window->showNormal();
        QTest::keyClick(WindowRun::List(), static_cast<Qt::Key>(key));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kHangMs);
        QVERIFY(!run.Dialog().IsDestroyed());
        window->HideOnCloseWhile({});  // so that the run's own close ends it
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::logLinesKeepEveryByte() {
    WindowRun run;
    run.Run([&run] {
        QVERIFY(StartLogged(run));
        run.Dialog().AppendLog("caf\xe9 \xbb\t\x01\x7f");
        QTRY_COMPARE_WITH_TIMEOUT(WindowRun::Shown().value(WindowRun::Shown().size() - 1),
                                  QStringLiteral("caf\u00e9 \u00bb\\t\\x01\\x7F"), kHangMs);
        // UTF-8 is read as such; what would hide or turn text around is shown by its number.
        run.Dialog().AppendLog("/home/j\xc3\xbcrgen \xe2\x80\xae" "abc \xe2\x80\x8b \xc2\x9b \x9b");
        QTRY_COMPARE_WITH_TIMEOUT(
            WindowRun::Shown().value(WindowRun::Shown().size() - 1),
            QStringLiteral("/home/j\u00fcrgen \\u202Eabc \\u200B \\xC2\\x9B \\x9B"), kHangMs);
    });
    QVERIFY(!run.TimedOut());
    // A box's text, the same way, with its lines kept.
    QCOMPARE(platform::DisplayText("/home/j\xc3\xbcrgen/x:1:1\nnext", true),
             QStringLiteral("/home/j\u00fcrgen/x:1:1\nnext"));
}

void WindowTests::newestLineIsScrolledIntoViewWhileMinimised() {
    // Every model connected: the start-up lines, written before the window was ever shown, fill
    // more than the list's height.
    platform::SimOptions options;
    for (int row = 0; row < static_cast<int>(ModelTable().size()); ++row)
        options.connectedRows.insert(row);
    WindowRun run(options);
    run.Run([&run] {
        QMainWindow* window = WindowRun::Window();
        QListWidget* list = WindowRun::List();
        auto newestInView = [list] {
            QListWidgetItem* newest = list->item(list->count() - 1);
            // In view from top to bottom; its row is as wide as the widest line.
            const QRect row = list->visualItemRect(newest);
            return row.top() >= 0 && row.bottom() <= list->viewport()->rect().bottom();
        };
        window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(window, kHangMs));
        QTRY_VERIFY_WITH_TIMEOUT(list->count() > 0 && list->visualItemRect(list->item(0)).top() < 0,
                                 kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(newestInView(), kHangMs);

        QVERIFY(StartLogged(run));
        window->showMinimized();
        for (int i = 0; i < 60; ++i) run.Dialog().AppendLog("line " + std::to_string(i));
        window->showNormal();
        QTRY_COMPARE_WITH_TIMEOUT(
            list->count() > 0 ? list->item(list->count() - 1)->text() : QString(),
            QStringLiteral("line 59"), kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(newestInView(), kHangMs);
        QCOMPARE(list->selectedItems().size(), 0);
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::windowGrowsForTheLogAndKeepsItsSize() {
    const QSize more(240, 120);
    QSize grown;
    {
        WindowRun run;
        run.Run([&] {
            QMainWindow* window = WindowRun::Window();
            window->showNormal();
            QListWidget* list = WindowRun::List();
            // Every line can be scrolled to its end, the start-up ones (logged before the window
            // was ever shown) too.
            auto widest = [list] {
                int width = 0;
                for (int row = 0; row < list->count(); ++row)
                    width = qMax(width, list->fontMetrics().horizontalAdvance(list->item(row)->text()));
                return width;
            };
            auto reach = [list] {
                return list->horizontalScrollBar()->maximum() + list->viewport()->width();
            };
            QTRY_VERIFY_WITH_TIMEOUT(reach() >= widest(), kHangMs);
            const QRect listBefore = list->geometry();
            const QRect buttonBefore = WindowRun::ClearButton()->geometry();
            grown = window->size() + more;
            window->resize(grown);
            // The log takes the room; the button stays below it, as wide as the log.
            QTRY_COMPARE_WITH_TIMEOUT(
                list->geometry(), listBefore.adjusted(0, 0, more.width(), more.height()), kHangMs);
            QCOMPARE(WindowRun::ClearButton()->geometry(),
                     buttonBefore.translated(0, more.height()).adjusted(0, 0, more.width(), 0));

            // A line wider than the log can be scrolled to its end, even one that came while the
            // window was minimised after shorter ones.
            QTest::mouseClick(WindowRun::ClearButton(), Qt::LeftButton);
            window->showMinimized();
            run.Dialog().AppendLog("short");
            const std::string longest = std::string(300, 'x') + " the end";
            run.Dialog().AppendLog(longest);
            window->showNormal();
            QTRY_VERIFY_WITH_TIMEOUT(WindowRun::Shown().contains(QString::fromStdString(longest)),
                                     kHangMs);
            QTRY_VERIFY_WITH_TIMEOUT(reach() >= widest(), kHangMs);
            QVERIFY(list->horizontalScrollBar()->maximum() > 0);
        });
        QVERIFY(!run.TimedOut());
    }
    WindowRun again;
    again.Run([&] {
        QMainWindow* window = WindowRun::Window();
        window->showNormal();
        QCOMPARE(window->size(), grown);
        // Back to the template's size, which is not remembered, for the tests after this one.
        window->resize(window->minimumSize());
    });
    QVERIFY(!again.TimedOut());
    WindowRun last;
    last.Run([] { QCOMPARE(WindowRun::Window()->size(), WindowRun::Window()->minimumSize()); });
    QVERIFY(!last.TimedOut());
}

void WindowTests::aFifoInPlaceOfTheWindowStateIsLeftAlone_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("the file") << "window.ini";
    QTest::newRow("its lock") << "window.ini.lock";
}

// A FIFO in the place of the remembered size's file, or of its lock (it hung the window's start,
// deaf to SIGTERM): the window opens at its first size, closes the ordinary way, and leaves the
// FIFO as it was.
void WindowTests::aFifoInPlaceOfTheWindowStateIsLeftAlone() {
    QFETCH(QString, name);
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/tellgate");
    QVERIFY(QDir().mkpath(folder));
    const std::string path = (folder + QLatin1Char('/') + name).toStdString();
    // What the earlier tests left there holds no size: they end at the first one.
    QFile::remove(QString::fromStdString(path));
    QCOMPARE(mkfifo(path.c_str(), 0600), 0);
    WindowRun run;
    run.Run([] {
        QMainWindow* window = WindowRun::Window();
        window->showNormal();
        QCOMPARE(window->size(), window->minimumSize());
        window->resize(window->minimumSize() + QSize(50, 50));
    });
    QVERIFY(!run.TimedOut());
    struct stat after {};
    QCOMPARE(lstat(path.c_str(), &after), 0);
    QVERIFY(S_ISFIFO(after.st_mode));
    QCOMPARE(unlink(path.c_str()), 0);
}

// Another program holds the port as the window starts (this test's own socket, bound first):
// the box shows at once, with the log's words below its own, and holds nothing up; the log names
// the program, and once it lets the port go Tellgate listens there and serves, the box still up.
void WindowTests::aPortHeldAtStartIsNamedAndTakenOnceFree() {
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QVERIFY(bind(holder, reinterpret_cast<sockaddr*>(&address), size) == 0);
    QVERIFY(listen(holder, 1) == 0);
    QVERIFY(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size) == 0);
    const std::uint16_t port = ntohs(address.sin_port);
    QFile comm(QStringLiteral("/proc/self/comm"));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const passwd* user = getpwuid(geteuid());
    QVERIFY(user != nullptr);
    const QString notice =
        QStringLiteral(
            "The port 127.0.0.1:%1 is in use by %2 (pid %3) of user %4 (uid %5): a "
            "client that connects now reaches that program, not Tellgate. Tellgate "
            "listens there as soon as it is free.")
            .arg(port)
            .arg(QString::fromUtf8(comm.readAll().trimmed()))
            .arg(getpid())
            .arg(QString::fromUtf8(user->pw_name))
            .arg(geteuid());
    const QString listening = QStringLiteral("Listening on 127.0.0.1:%1.").arg(port);

    g_portRetryMs = 50;
    WindowRun run({}, false, {}, {}, nullptr, port);
    int holderFd = holder;
    run.Run([&] {
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = WindowRun::Window()->findChild<QMessageBox*>()) != nullptr,
                                 kHangMs);
        QCOMPARE(box->windowTitle(), QStringLiteral("socketIndication"));
        QCOMPARE(box->text(), "Call to bind() returned error 98!\n\n" + notice);
        QVERIFY(box->isVisible() && !box->isModal());
        // Logged after the box is up: the box did not wait to be closed.
        QTRY_VERIFY_WITH_TIMEOUT(WindowRun::Shown().contains(notice), kHangMs);
        QVERIFY(!WindowRun::Shown().contains(listening));

        close(holderFd);
        holderFd = -1;
        QTRY_VERIFY_WITH_TIMEOUT(WindowRun::Shown().contains(listening), kHangMs);
        LinkClient client;
        QVERIFY(client.Connect(port));
        QVERIFY(box->isVisible());
        QCOMPARE(WindowRun::Window()->findChildren<QMessageBox*>().size(), 1);
    });
    g_portRetryMs = kPortRetryMs;
    if (holderFd >= 0) close(holderFd);
    QVERIFY(!run.TimedOut());
}
