// The state at a glance (tray icon, the window's icon, tooltip) and the virtual device, seen from
// the desktop and from a client on the link.
#include <QCheckBox>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QtTest>

#include "device/model_table.h"
#include "harness.h"
#include "link/server.h"
#include "platform/dict_driver.h"
#include "platform/qt/state_icon.h"
#include "platform/qt/virtual_device.h"
#include "platform/status_board.h"
#include "window_tests.h"

namespace {

// A client on the link, as the dictation program is: what it has received so far.
QSystemTrayIcon* TrayIcon() {
    // The window is looked up again on each call, so the result is null both before a window
    // exists and while it has no tray icon. Tests use that null to show that no icon was made.
    QMainWindow* window = WindowRun::Window();
    return window ? window->findChild<QSystemTrayIcon*>() : nullptr;
}

// Clicks the menu item, then lets the event loop run until a visible window of the right type
// turns up. It returns null if the click fails or nothing shows within kHangMs, so callers check
// the pointer before they use it. The wait's own result is dropped because `found` tells the same.
platform::VirtualDeviceWindow* OpenVirtualDevice() {
    if (!WindowRun::ClickMenuItem("Help", "Virtual device...")) return nullptr;
    platform::VirtualDeviceWindow* found = nullptr;
    (void)QTest::qWaitFor(
        [&found] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = dynamic_cast<platform::VirtualDeviceWindow*>(widget);
                // A device window that exists but is hidden does not count, so the wait goes on
                // until one can be seen.
                if (window != nullptr && window->isVisible()) found = window;
            }
            return found != nullptr;
        },
        kHangMs);
    return found;
}

// The colour at the lamp's place in an icon, at a size it is drawn in.
QColor LampInIcon(const QIcon& icon) {
    // The size asked of the icon and the size given to LampCentre must be the same number, or the
    // point read is not where the lamp was drawn.
    return icon.pixmap(QSize(32, 32)).toImage().pixelColor(platform::LampCentre(32).toPoint());
}

// grab() paints the widget afresh into a pixmap, so the pixel tells the lamp's present state
// without reading the screen.
QColor LampInPicture(platform::LampPicture* lamp) {
    return lamp->grab().toImage().pixelColor(lamp->rect().center());
}

}  // namespace

// Each `how` is matched by string comparison in the test body. A new word needs its branches
// there, or nothing is pressed and the row fails waiting for the client's first line.
void WindowTests::virtualButtonSendsPressAndRelease_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("button");  // source:name, as the buttons are named
    QTest::addColumn<QByteArray>("press");
    QTest::addColumn<QByteArray>("release");
    QTest::newRow("mouse, microphone")
        << "mouse"
        << "mic:record" << QByteArray("RECORD_P\n") << QByteArray("RECORD_R\n");
    QTest::newRow("Space, foot switch")
        << "space"
        << "fsw:play" << QByteArray("PLAY_P\n") << QByteArray("PLAY_R\n");
    // X repeats a held key as release and press pairs marked as repeats: still one press.
    QTest::newRow("Space held, repeating")
        << "repeat"
        << "mic:stop" << QByteArray("STOP_P\n") << QByteArray("STOP_R\n");
    QTest::newRow("Enter holds too")
        << "enter"
        << "mic:direct-record" << QByteArray("CMD_DIRECT_RECORD_PRESSED\n")
        << QByteArray("CMD_DIRECT_RECORD_RELEASED\n");
    // The release is not the press with another ending here: after F1_P the client is expected to
    // get the line Error.
    QTest::newRow("function button") << "mouse"
                                     << "mic:f1" << QByteArray("F1_P\n") << QByteArray("Error\n");
    // A button held down as its window closes comes up: no press is left without its release.
    QTest::newRow("window closed while held")
        << "close"
        << "mic:eol" << QByteArray("LETTEREND_P\n") << QByteArray("LETTEREND_R\n");
    // Escape leaves the window, as it leaves a dialog.
    QTest::newRow("Escape after a click")
        << "escape"
        << "mic:record" << QByteArray("RECORD_P\n") << QByteArray("RECORD_R\n");
}

// Checks each row in two steps, because the client's bytes add up. With the button down they must
// be the press line alone, and after the row's way of letting go they must be press and release,
// once each. For "mic:record" that is "RECORD_P\n", then "RECORD_P\nRECORD_R\n".
void WindowTests::virtualButtonSendsPressAndRelease() {
    QFETCH(QString, how);
    QFETCH(QString, button);
    QFETCH(QByteArray, press);
    QFETCH(QByteArray, release);
    // The second argument gives the Help menu its virtual device item; a run made without it has
    // none.
    WindowRun run({}, true);
    run.Run([&] {
        LinkClient client;
        QVERIFY(client.Connect());
        platform::VirtualDeviceWindow* device = OpenVirtualDevice();
        QVERIFY(device != nullptr);
        // The button is found by its object name, which is the row's text as it stands, such as
        // "fsw:play".
        auto* key = device->findChild<platform::HoldButton*>(button);
        QVERIFY(key != nullptr);
        // The foot switch's buttons are on the second tab, which must be in front before they can
        // take keys. The mic rows work on the tab that shows first.
        if (button.startsWith("fsw")) device->findChild<QTabWidget*>()->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(device, kHangMs));

        if (how == "mouse" || how == "close" || how == "escape")
            QTest::mousePress(key, Qt::LeftButton);
        if (how == "space" || how == "repeat") QTest::keyPress(key, Qt::Key_Space);
        if (how == "enter") QTest::keyPress(key, Qt::Key_Return);
        // The condition includes `how`, so other rows skip the loop. For "repeat" it sends three
        // pairs, release before press, while the key counts as held.
        for (int i = 0; how == "repeat" && i < 3; ++i) {
            for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
                // The last argument marks the event as an auto-repeat. Taken for real key strokes,
                // these six events would add STOP_R and STOP_P lines, and the comparison with a
                // single STOP_P below would fail.
                QKeyEvent repeat(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
                QApplication::sendEvent(key, &repeat);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!client.Lines().isEmpty(), kHangMs);
        QCOMPARE(client.Lines(), press);  // down, and not up yet
        QVERIFY(key->isDown());

        // "close" is left out on purpose: its button is still held when the window closes, so the
        // release line can come only from the closing.
        if (how == "mouse" || how == "escape") QTest::mouseRelease(key, Qt::LeftButton);
        if (how == "space" || how == "repeat") QTest::keyRelease(key, Qt::Key_Space);
        if (how == "enter") QTest::keyRelease(key, Qt::Key_Return);
        if (how == "close") device->close();
        // The button is already up here, so Escape has only the window to close and must add no
        // second release line.
        if (how == "escape") QTest::keyClick(key, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(client.Lines(), press + release, kHangMs);
        if (how == "escape" || how == "close") QVERIFY(!device->isVisible());
        QVERIFY(!key->isDown());
    });
    // A QVERIFY that fails in the script returns from the lambda only, so the lines after Run are
    // reached in that case too.
    QVERIFY(!run.TimedOut());
}

// A blinking word has the same lit colour as its steady one, as "rec" and "recbl" show, so
// `blinks` is what tells the test to look for the dark half as well.
void WindowTests::lampWordShowsInThePictureAndTheIcons_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("blinks");
    QTest::newRow("rec") << QByteArray("rec") << QColor(0xE0, 0x1B, 0x24) << false;
    QTest::newRow("recbl") << QByteArray("recbl") << QColor(0xE0, 0x1B, 0x24) << true;
    QTest::newRow("ins") << QByteArray("ins") << QColor(0x2E, 0xC2, 0x7E) << false;
    QTest::newRow("cmdbl") << QByteArray("cmdbl") << QColor(0xF5, 0xA6, 0x00) << true;
}

// Each step waits on the picture in the device window and then compares the icons without waiting.
// The icons must therefore have changed by the time the picture is seen to change; one that lags
// behind it fails the test.
void WindowTests::lampWordShowsInThePictureAndTheIcons() {
    QFETCH(QByteArray, word);
    QFETCH(QColor, colour);
    QFETCH(bool, blinks);
    // Answers for the desktop when the shell asks whether there is a tray, so the test does not
    // depend on the desktop it runs on. It is set before the run so that the icon is there when
    // the script looks for it.
    PretendTray([] { return true; });
    WindowRun run({}, true);
    run.Run([&] {
        LinkClient client;
        QVERIFY(client.Connect());  // the greeting turns the lamps off
        platform::VirtualDeviceWindow* device = OpenVirtualDevice();
        QVERIFY(device != nullptr);
        QSystemTrayIcon* tray = TrayIcon();
        QVERIFY(tray != nullptr);
        QMainWindow* window = WindowRun::Window();
        QColor unlit = platform::UnlitLampColour();
        QTRY_COMPARE_WITH_TIMEOUT(LampInPicture(device->Lamp()), unlit, kHangMs);
        QCOMPARE(LampInIcon(tray->icon()), unlit);

        client.Send(word);
        QTRY_COMPARE_WITH_TIMEOUT(LampInPicture(device->Lamp()), colour, kHangMs);
        QCOMPARE(LampInIcon(tray->icon()), colour);
        QCOMPARE(LampInIcon(window->windowIcon()), colour);
        if (blinks) {
            // The dark half of the blink, then lit again, in every picture at once.
            QTRY_COMPARE_WITH_TIMEOUT(LampInPicture(device->Lamp()), unlit, kHangMs);
            QCOMPARE(LampInIcon(tray->icon()), unlit);
            QCOMPARE(LampInIcon(window->windowIcon()), unlit);
            QTRY_COMPARE_WITH_TIMEOUT(LampInPicture(device->Lamp()), colour, kHangMs);
        }
        client.Send("off");
        QTRY_COMPARE_WITH_TIMEOUT(LampInPicture(device->Lamp()), unlit, kHangMs);
        QCOMPARE(LampInIcon(tray->icon()), unlit);
    });
    QVERIFY(!run.TimedOut());
}

// The tooltip has five lines here: program, link, client, device and lamp, at indexes 0 to 4.
// mid(2) thus compares the last three together, and tip()[2] and tip()[3] are the client and the
// device.
void WindowTests::tooltipFollowsTheClientAndTheDevice() {
    PretendTray([] { return true; });
    WindowRun run({}, true);
    run.Run([&] {
        QSystemTrayIcon* tray = TrayIcon();
        QVERIFY(tray != nullptr);
        // Reads the tooltip anew at each call, which the QTRY macros need in order to see it
        // change.
        auto tip = [tray] { return ShownToolTip(tray->toolTip()).split('\n'); };
        // The client is this process: its program's name (as /proc gives it) and its pid.
        QFile comm(QStringLiteral("/proc/self/comm"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        // The kernel ends comm with a newline, which trimmed() takes off before the name goes into
        // the expected line.
        const QString us = QStringLiteral("Client: %1 (pid %2)")
                               .arg(QString::fromUtf8(comm.readAll()).trimmed())
                               .arg(QCoreApplication::applicationPid());
        QTRY_COMPARE_WITH_TIMEOUT(tip().size(), 5, kHangMs);
        QCOMPARE(tip()[0], QStringLiteral("Tellgate"));
        // Only the start is compared, so text after the port does not matter. The wait gives the
        // server time to listen.
        QTRY_VERIFY2_WITH_TIMEOUT(
            tip()[1].startsWith(
                QStringLiteral("Link: listening on 127.0.0.1:%1").arg(ServerPort())),
            qPrintable(tip()[1]), kHangMs);
        QCOMPARE(tip().mid(2),
                 (QStringList{"Client: none connected", "Device: present", "Lamp: off"}));
        {
            LinkClient client;
            QVERIFY(client.Connect());
            client.Send("insbl");
            QTRY_COMPARE_WITH_TIMEOUT(
                tip().mid(2), (QStringList{us, "Device: present", "Lamp: insert, blinking"}),
                kHangMs);
            // The client leaves while its object still exists, so the line changes because the
            // connection ended and not because the scope did.
            client.Leave();
            QTRY_COMPARE_WITH_TIMEOUT(tip()[2], QStringLiteral("Client: none connected"), kHangMs);
        }
        // A second client after the first has gone, shown once it has been quiet a moment.
        LinkClient again;
        QVERIFY(again.Connect());
        QTRY_COMPARE_WITH_TIMEOUT(tip()[2], us, kHangMs);

        // Pulling the only plugged model from the virtual device.
        platform::VirtualDeviceWindow* device = OpenVirtualDevice();
        QVERIFY(device != nullptr);
        QList<QCheckBox*> rows = device->findChildren<QCheckBox*>();
        // One check box for each model in the table is what lets the indexes below serve for both:
        // rows[7] and rows[3] stand for table rows 7 and 3.
        QCOMPARE(rows.size(), static_cast<qsizetype>(ModelTable().size()));
        QVERIFY(rows[7]->isChecked());
        // A check box takes clicks on its mark and label only. The point 4 pixels from the left
        // edge hits the mark, whereas the middle of a wide row could miss both.
        QTest::mouseClick(rows[7], Qt::LeftButton, {}, QPoint(4, rows[7]->height() / 2));
        // Checked without a wait: the click is handled before mouseClick returns, so the model
        // must be unplugged by then. Only the tooltip may follow later.
        QVERIFY(run.Driver().ConnectedRows().empty());
        QTRY_COMPARE_WITH_TIMEOUT(tip()[3], QStringLiteral("Device: none present"), kHangMs);
        // One plugged from a terminal (`tellgate sim plug 3`) shows in the window too.
        QVERIFY(run.Driver().Plug(3, true, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(rows[3]->isChecked(), kHangMs);
        // A different model is plugged now than at the start, yet the line reads the same, as it
        // tells only whether a device is present.
        QTRY_COMPARE_WITH_TIMEOUT(tip()[3], QStringLiteral("Device: present"), kHangMs);
    });
    QVERIFY(!run.TimedOut());
}

// The last tooltip line lists the bindings while no client is connected, and gives way to another
// text as soon as one is.
void WindowTests::tooltipNamesTheButtonsBoundWithoutAClient() {
    PretendTray([] { return true; });
    WindowRun run({}, false, {nullptr, {}, "play types q, frwd holds left+ctrl"});
    run.Run([&] {
        QSystemTrayIcon* tray = TrayIcon();
        QVERIFY(tray != nullptr);
        auto last = [tray] { return ShownToolTip(tray->toolTip()).split('\n').last(); };
        // Compared at once, so the bindings must already be in the tooltip when the script begins.
        QCOMPARE(last(), QStringLiteral("Buttons without a client: play types q, frwd holds "
                                        "left+ctrl"));
        LinkClient client;
        QVERIFY(client.Connect());
        QTRY_COMPARE_WITH_TIMEOUT(
            last(), QStringLiteral("Buttons: the client's while it is connected"), kHangMs);
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::trayMenuRunsTheWindowsCommands() {
    PretendTray([] { return true; });
    WindowRun run({}, true);
    int ended = run.Run(
        [&] {
            QSystemTrayIcon* tray = TrayIcon();
            QVERIFY(tray != nullptr);
            QStringList items;
            // This list still holds the separators that `items` leaves out. The indexes 0 and 1
            // used below fit the first two entries only while no separator stands before them;
            // last() is Exit.
            QList<QAction*> actions = tray->contextMenu()->actions();
            for (QAction* action : actions)
                if (!action->isSeparator()) items << action->text();
            QCOMPARE(items, (QStringList{"Show message log", "Display connected devices",
                                         "Virtual device...", "Exit"}));

            // A click shows the minimised window, another hides it, and the menu shows it again.
            QMainWindow* window = WindowRun::Window();
            QVERIFY(window->isMinimized());
            // A test cannot click an icon in a desktop's tray, so it emits the signal that Qt
            // gives for a plain click.
            emit tray->activated(QSystemTrayIcon::Trigger);
            QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && !window->isMinimized(), kHangMs);
            emit tray->activated(QSystemTrayIcon::Trigger);
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kHangMs);
            actions[0]->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && !window->isMinimized(), kHangMs);

            // The list is emptied first because the comparison below is with everything shown: the
            // one "Found" line must stand alone.
            QTest::mouseClick(WindowRun::ClearButton(), Qt::LeftButton);
            actions[1]->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(
                WindowRun::Shown(),
                QStringList{QStringLiteral("Found ") + ModelTable()[7].displayName}, kHangMs);
            // Exit ends the run from inside the script, which is why Run is told to leave the
            // window open rather than close it itself.
            actions.last()->trigger();
        },
        WindowRun::AfterScript::kLeaveOpen);
    QVERIFY(!run.TimedOut());
    QCOMPARE(ended, 0);  // as File > Exit
    QVERIFY(TraceHasShutdown(run.Trace()));
}

void WindowTests::noVirtualDeviceWithoutTheSimulatedDriver() {
    PretendTray([] { return true; });
    WindowRun run;
    run.Run([] {
        QVERIFY(WindowRun::MenuItem("Help", "Virtual device...") == nullptr);
        QSystemTrayIcon* tray = TrayIcon();
        QVERIFY(tray != nullptr);
        // The tray menu is checked apart from the Help menu, since either could offer the item
        // without the other.
        for (QAction* action : tray->contextMenu()->actions())
            QVERIFY(action->text() != QStringLiteral("Virtual device..."));
    });
    QVERIFY(!run.TimedOut());
}

// Two things decide whether the item can be used: an offered callback puts it in the menu, and a
// keys problem on the status board makes it visible. The test moves each of them in turn.
void WindowTests::untypedShortcutsShowInTheTooltipAndTheTrayAsksAgain() {
    PretendTray([] { return true; });
    WindowRun run;
    int asked = 0;
    run.Run([&] {
        QVERIFY(run.Shell().OfferAskAgain([&asked] { ++asked; }));
        QSystemTrayIcon* tray = TrayIcon();
        QVERIFY(tray != nullptr);
        // The action is searched for at every call and no pointer is kept, because withdrawing the
        // offer takes it out of the menu.
        auto item = [tray]() -> QAction* {
            for (QAction* action : tray->contextMenu()->actions())
                if (action->text() == QStringLiteral("Ask the desktop again to type shortcuts"))
                    return action;
            return nullptr;
        };
        QVERIFY(item() != nullptr);
        QVERIFY(!item()->isVisible());  // nothing to ask while shortcuts are typed
        // The text is the reason alone; the tooltip puts "Shortcuts: not typed, as " before it and
        // adds it as a last line, the sixth.
        platform::Status().SetKeysProblem("the user said no when the desktop asked");
        QTRY_COMPARE_WITH_TIMEOUT(
            ShownToolTip(tray->toolTip()).split('\n').last(),
            QStringLiteral("Shortcuts: not typed, as the user said no when the desktop "
                           "asked"),
            kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(item()->isVisible(), kHangMs);
        item()->trigger();
        // trigger() runs the callback before it returns, so the count needs no wait.
        QCOMPARE(asked, 1);
        // An empty text means no problem: the item hides and the sixth tooltip line goes.
        platform::Status().SetKeysProblem("");
        QTRY_VERIFY_WITH_TIMEOUT(!item()->isVisible(), kHangMs);
        // Tellgate, link, client, device, lamp.
        QCOMPARE(ShownToolTip(tray->toolTip()).split('\n').size(), 5);
        // Withdrawn when the injector goes.
        QVERIFY(run.Shell().OfferAskAgain({}));
        QVERIFY(item() == nullptr);
    });
    QVERIFY(!run.TimedOut());
}

// No tray icon is made while the desktop has no tray; one that comes later (a panel that starts
// after Tellgate) gets it, with the state already on it.
void WindowTests::trayIconIsMadeOnceTheDesktopHasATray() {
    bool trayThere = false;
    // The answer is read through a reference each time the shell asks, so setting `trayThere`
    // later is like a panel starting while the program runs.
    PretendTray([&trayThere] { return trayThere; });
    WindowRun run;
    run.Run([&] {
        LinkClient client;
        QVERIFY(client.Connect());
        client.Send("rec");
        // Waiting for the window's icon proves that the lamp's state has arrived, so the missing
        // tray icon below is not just a matter of being early.
        QTRY_COMPARE_WITH_TIMEOUT(LampInIcon(WindowRun::Window()->windowIcon()),
                                  QColor(0xE0, 0x1B, 0x24), kHangMs);
        QVERIFY(TrayIcon() == nullptr);
        trayThere = true;
        QTRY_VERIFY_WITH_TIMEOUT(TrayIcon() != nullptr, kHangMs);
        // No waits from here on: the new icon must come up visible, lit and with its tooltip, not
        // blank until the next change of state.
        QVERIFY(TrayIcon()->isVisible());
        QCOMPARE(LampInIcon(TrayIcon()->icon()), QColor(0xE0, 0x1B, 0x24));
        QVERIFY(ShownToolTip(TrayIcon()->toolTip()).endsWith(QStringLiteral("Lamp: record")));
    });
    QVERIFY(!run.TimedOut());
}

// Reads opacity and not colour: lamp and badge must be solid with a device present, and both fade
// by the same amount without one.
void WindowTests::wholeIconFadesWithoutADevice() {
    platform::StatusSnapshot status{platform::LED_REC, true, true, "", "", {}};
    // `status` is captured by reference, so the later change of devicePresent shows in the next
    // picture without a new lambda.
    auto alphaAt = [&](QPointF where) {
        QImage image = platform::StateIcon(status, true).pixmap(32, 32).toImage();
        return image.pixelColor(where.toPoint()).alpha();
    };
    const QPointF lamp = platform::LampCentre(32), badge = platform::BadgeCentre(32);
    QCOMPARE(alphaAt(lamp), 255);
    QCOMPARE(alphaAt(badge), 255);
    status.devicePresent = false;
    // Faded alike: the dots do not stand out of a faded picture.
    QVERIFY2(alphaAt(lamp) < 128, qPrintable(QString::number(alphaAt(lamp))));
    QCOMPARE(alphaAt(badge), alphaAt(lamp));
}

// The pictures drawn at build time: one for every state, in every size the window and the tray
// show, with the lamp in its colour and the badge only while a client is connected.
void WindowTests::everyStateHasItsPictureInEverySize() {
    const QColor badge(0x1C, 0x71, 0xD8);
    // Four lamps, each with and without client, device and light, make 32 states, and each is read
    // in every size of kPictureSizes.
    for (std::uint32_t lamp :
         {platform::LED_OFF, platform::LED_REC, platform::LED_INS_BLINK, platform::LED_CMD})
        for (bool client : {false, true})
            for (bool present : {false, true})
                for (bool lit : {false, true}) {
                    // The values go in by position: lamp, client, device present. Swapping the two
                    // bools would still compile.
                    platform::StatusSnapshot status{lamp, client, present, "", "", {}};
                    const QIcon icon = platform::StateIcon(status, lit);
                    const QColor colour = lit ? platform::ColourOf(platform::LookOfLamp(lamp).lamp)
                                              : platform::UnlitLampColour();
                    for (int size : platform::kPictureSizes) {
                        // Names the failing combination, since all of them run as one test and a
                        // bare line number would not tell which it was.
                        const QString row = QStringLiteral(
                                                "lamp %1, client %2, present %3, lit "
                                                "%4, %5 px")
                                                .arg(lamp)
                                                .arg(client)
                                                .arg(present)
                                                .arg(lit)
                                                .arg(size);
                        const QImage image = icon.pixmap(size, size).toImage();
                        // An icon does not scale its pictures up, so a size without its own
                        // picture can come back smaller. This also has to hold before
                        // LampCentre(size) is used as a place in the image.
                        QVERIFY2(image.width() == size, qPrintable(row));
                        if (!present) continue;  // faded: the colours are the panel's too
                        QVERIFY2(image.pixelColor(platform::LampCentre(size).toPoint()) == colour,
                                 qPrintable(row));
                        const bool badged =
                            image.pixelColor(platform::BadgeCentre(size).toPoint()) == badge;
                        // Compared in both directions, so a badge that shows without a client
                        // fails just as a missing one does.
                        QVERIFY2(badged == client, qPrintable(row));
                    }
                }
}

// The client's program names itself (its comm, which any program sets): what would reorder or
// break the tooltip's and the status line's text is shown escaped there, as in the log.
void WindowTests::aClientsProgramNameIsShownAsTheTextItIs() {
    platform::StatusSnapshot status;
    status.listening = "127.0.0.1:17443";
    status.clientConnected = true;
    // The bytes e2 80 ae are U+202E, which turns the direction of the text after it. The literal
    // is split there because a hex escape takes in every hex digit that follows, and the "a" of
    // "avaj" is one.
    status.client =
        "\xe2\x80\xae"
        "avaj\nx (pid 7)";
    const QString client = QStringLiteral("Client: \\u202Eavaj\\nx (pid 7)");
    // A raw newline in the name would cut this line in two, and index 2 would hold only the part
    // before the "x".
    QCOMPARE(platform::StateText(status).split('\n')[2], client);
    // Comparing the whole list also fixes the count: an unescaped newline would make three lines
    // out of two.
    QCOMPARE(platform::LinkText(status).split('\n'),
             (QStringList{QStringLiteral("Link: listening on 127.0.0.1:17443"), client}));
}
