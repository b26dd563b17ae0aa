// The Qt shell's own work: dialog units, message boxes, timers, and calls from other threads.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QLocalServer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "app/ids.h"
#include "harness.h"
#include "platform/dict_driver.h"
#include "platform/display/display_probe.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_shell.h"
#include "support/scripted_dialog.h"
#include "support/wake_probe.h"
#include "window_tests.h"

void WindowTests::dialogUnitsRoundAsWindowsDoes_data() {
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    // MS Sans Serif 8 pt at 96 dpi has base units 6 x 13.
    QTest::newRow("dialog 6x13") << 6 << 13 << QRect(0, 0, 210, 214) << QRect(0, 0, 315, 348);
    QTest::newRow("halves round up") << 6 << 13 << QRect(7, 7, 65, 8) << QRect(11, 11, 98, 13);
    QTest::newRow("list 6x13") << 6 << 13 << QRect(7, 18, 196, 172) << QRect(11, 29, 294, 280);
    QTest::newRow("dialog 7x15") << 7 << 15 << QRect(0, 0, 210, 214) << QRect(0, 0, 368, 401);
    QTest::newRow("button 7x15") << 7 << 15 << QRect(7, 192, 195, 15) << QRect(12, 360, 341, 28);
}

void WindowTests::dialogUnitsRoundAsWindowsDoes() {
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    platform::DialogBaseUnits base{cx, cy};
    QCOMPARE(platform::ToPixels(base, units.x(), units.y(), units.width(), units.height()), pixels);
    QCOMPARE(platform::MulDiv(-7, 6, 4), -11);  // away from zero on both sides
}

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

void WindowTests::displayProbeNeverOpensWhatIsNotThere() {
    QTemporaryDir dir;
    QLocalServer wayland;
    QVERIFY(wayland.listen(dir.filePath("wayland-test")));
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    {
        ScopedEnv display("DISPLAY", QByteArray());
        ScopedEnv name("WAYLAND_DISPLAY", QByteArray());
        QVERIFY(!platform::XDisplayAnswers());
        QVERIFY(!platform::WaylandDisplayAnswers());
        QVERIFY(!platform::GuiDisplayReachable());
    }
    // A Wayland display is found by its name in the runtime folder, or by a full path.
    for (const QByteArray& name :
         {QByteArray("wayland-test"), dir.filePath("wayland-test").toLocal8Bit()}) {
        ScopedEnv wl("WAYLAND_DISPLAY", name);
        QVERIFY(platform::WaylandDisplayAnswers());
    }
    ScopedEnv gone("WAYLAND_DISPLAY", "wayland-gone");
    QVERIFY(!platform::WaylandDisplayAnswers());

    // Before the window program asks in full: a local display whose socket takes no connection
    // cannot answer; one that listens (in the abstract namespace, as X servers on Linux do), or a
    // display on another host, may.
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(server >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char kName[] = "/tmp/.X11-unix/X65534";
    std::memcpy(address.sun_path + 1, kName, sizeof kName - 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof kName);
    QVERIFY(bind(server, reinterpret_cast<sockaddr*>(&address), length) == 0);
    QVERIFY(listen(server, 4) == 0);
    const struct {
        const char* display;
        bool mayAnswer;
    } cases[] = {{"", false},          {":65535", false},       {"unix:65535.0", false},
                 {":65534", true},     {":65534.1", true},      {"unix:65534", true},
                 {"far-away:0", true}, {"far-away:65535", true}};
    for (const auto& one : cases) {
        ScopedEnv display("DISPLAY", one.display);
        QVERIFY2(platform::XDisplayMayAnswer() == one.mayAnswer, one.display);
    }
    close(server);
}

void WindowTests::startupFailureBoxIsOwnedAndEndsTheProgram() {
    platform::SimOptions options;
    options.openError = 263;
    WindowRun run(options);
    QString caption, text;
    bool ownedByWindow = false, modal = false;
    int result = run.Run([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        caption = box->windowTitle();
        text = box->text();
        ownedByWindow = qobject_cast<QMainWindow*>(box->parentWidget()) != nullptr;
        modal = box->isModal();
        QCOMPARE(box->buttons().size(), 1);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // The dialog ended before its loop began: the run returns at once, with no hang.
    QVERIFY(!run.TimedOut());
    QCOMPARE(result, IDOK);
    QCOMPARE(caption, QStringLiteral("Opening MCI Device"));
    QCOMPARE(text, QStringLiteral("ERROR:<263> Unable to open device 'DictCtrl'\nClosing Test "
                                  "Application!"));
    QVERIFY(ownedByWindow);
    QVERIFY(modal);
    QVERIFY(run.Dialog().IsDestroyed());
    QVERIFY(WindowRun::Window() == nullptr);
}

void WindowTests::closeWhileABoxIsUpEndsTheProgram() {
    platform::SimOptions options;
    options.activateError = 5;
    WindowRun run(options);
    bool boxUp = false;
    run.Run(
        [&] {
            boxUp = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            // What a termination signal does: it closes the window the ordinary way.
            run.Dialog().PostMessage(WM_CLOSE, 0, 0);
        },
        WindowRun::AfterScript::kLeaveOpen);
    QVERIFY(boxUp);
    QVERIFY(!run.TimedOut());
    QVERIFY(run.Dialog().IsDestroyed());
    QVERIFY(TraceHasShutdown(run.Trace()));
}

namespace {

// What the process writes to standard error while it lives.
class StandardErrorCapture {
  public:
    StandardErrorCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { Restore(); }
    QString Text() {
        Restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

}  // namespace

// The server thread asks for a box just as the window ends (a termination signal came first): the
// box would wait for a click that nobody gives, so its text goes to standard error instead, and
// the end goes on.
void WindowTests::aBoxAskedForAsTheWindowEndsGoesToStandardError() {
    WindowRun run;
    StandardErrorCapture errors;
    std::thread server;
    bool boxShown = false;
    run.Run(
        [&] {
            server = std::thread([&] {
                platform::MessageBoxA(&run.Dialog(), "Call to listen() returned error 98!",
                                      "socketIndication");
            });
            // Its box is queued behind the close that comes now.
            QVERIFY(run.Watch().WaitForWakeFrom(server.get_id()));
            run.Dialog().PostMessage(WM_CLOSE, 0, 0);
            QTimer::singleShot(0, [&] {
                boxShown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            });
        },
        WindowRun::AfterScript::kLeaveOpen);
    server.join();
    QVERIFY(!run.TimedOut());
    QVERIFY(!boxShown);
    QVERIFY(TraceHasShutdown(run.Trace()));
    QCOMPARE(errors.Text(),
             QStringLiteral("socketIndication: Call to listen() returned error 98!\n"));
}

// The box of a port that another program holds: the server thread that shows it goes on at once
// (to take the port the moment it is free), and so does the window, while the box stays up.
void WindowTests::aBoxThatDoesNotWaitLeavesEveryoneRunning() {
    WindowRun run;
    std::thread server;
    bool returned = false;
    run.Run([&] {
        server = std::thread([&] {
            // The holder's name is its owner's choice: it is shown as the log shows it.
            platform::MessageBoxNoWait(&run.Dialog(),
                                       "Call to bind() returned error 98!\n\nThe port is in use by "
                                       "x\xe2\x80\xaey\x1b",
                                       "socketIndication");
            returned = true;
            run.Dialog().m_listMessages.InsertString(-1, "after the box");
        });
        QTRY_VERIFY_WITH_TIMEOUT(WindowRun::Shown().contains("after the box"), kHangMs);
        server.join();
        QVERIFY(returned);
        QMessageBox* box = nullptr;
        for (QMessageBox* each : WindowRun::Window()->findChildren<QMessageBox*>())
            if (each->windowTitle() == QStringLiteral("socketIndication")) box = each;
        QVERIFY(box != nullptr);
        QVERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->text(), QStringLiteral("Call to bind() returned error 98!\n\nThe port is in "
                                             "use by x\\u202Ey\\x1B"));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowRun::Window()->findChildren<QMessageBox*>().isEmpty(),
                                 kHangMs);
    });
    if (server.joinable()) server.join();
    QVERIFY(!run.TimedOut());
}

void WindowTests::lampSelfTestRunsOnTheShellsTimer() {
    WindowRun run;
    auto lamps = [&run] {
        std::vector<std::string> states;
        for (const std::string& line : run.Trace())
            if (line.rfind("MCI_DICT_SET_LED", 0) == 0)
                states.push_back(line.substr(line.find("block=")));
        return states;
    };
    std::thread server;
    run.Run([&] {
        run.Dialog().DispatchMessage(WM_COMMAND, ID_LED_SCAN, 0);
        // In the second state's pause of a second, the loop still answers another thread.
        QTRY_VERIFY_WITH_TIMEOUT(lamps().size() >= 2, kHangMs);
        server = std::thread([&] { run.Dialog().m_listMessages.InsertString(-1, "meanwhile"); });
        QTRY_VERIFY_WITH_TIMEOUT(WindowRun::Shown().contains("meanwhile"), kHangMs);
        QVERIFY(!WindowRun::Shown().contains("Scanning LED functions stop..."));
    });
    server.join();
    QVERIFY(!run.TimedOut());
    // The self-test's first states in order (at least two), then the shutdown's off, while it ran.
    const std::vector<std::string> scan = {"block={0,10} result=0", "block={0,7} result=0",
                                           "block={0,6} result=0",  "block={0,11} result=0",
                                           "block={0,9} result=0",  "block={0,8} result=0"};
    std::vector<std::string> seen = lamps();
    QVERIFY(seen.size() >= 3 && seen.size() <= scan.size() + 1);
    QCOMPARE(seen.back(), std::string("block={0,1} result=0"));
    seen.pop_back();
    QCOMPARE(seen, std::vector<std::string>(scan.begin(), scan.begin() + seen.size()));
    QVERIFY(TraceHasShutdown(run.Trace()));
}

void WindowTests::lineFromAnotherThreadIsShown() {
    WindowRun run;
    int index = LB_ERR;
    std::thread server;
    run.Run([&] {
        server =
            std::thread([&] { index = run.Dialog().m_listMessages.InsertString(-1, "remote"); });
        // The call waits for this thread's loop, so the loop must run while the thread waits.
        QTRY_VERIFY_WITH_TIMEOUT(WindowRun::Shown().contains("remote"), kHangMs);
    });
    server.join();  // a call still waiting was released when the window went
    QVERIFY(!run.TimedOut());
    QVERIFY(index >= 0);
}

void WindowTests::threadWaitingInSendIsReleasedWhenTheWindowGoes() {
    WindowRun run;
    std::promise<int> released;
    std::future<int> outcome = released.get_future();
    std::thread server;
    run.Run([&] {
        server = std::thread(
            [&] { released.set_value(run.Dialog().m_listMessages.InsertString(-1, "late")); });
        // Once the thread has woken the loop its call is queued; the loop does not get to it,
        // because File > Exit destroys the window first.
        QVERIFY(run.Watch().WaitForWakeFrom(server.get_id()));
        QVERIFY(WindowRun::ClickMenuItem("File", "Exit"));
    });
    bool done = outcome.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (done) {
        server.join();
    } else {
        server.detach();  // a hung thread must not hang the test run too
    }
    QVERIFY(done);
    QCOMPARE(outcome.get(), LB_ERR);
    QVERIFY(!run.TimedOut());
    for (const std::string& line : run.Dialog().m_listMessages.Lines()) QVERIFY(line != "late");
}

void WindowTests::descriptorsAreWatchedOnTheUiThread() {
    int data[2], hangUp[2];
    QCOMPARE(pipe2(data, O_CLOEXEC), 0);
    QCOMPARE(pipe2(hangUp, O_CLOEXEC), 0);
    WindowRun run;
    int dataRuns = 0;
    ssize_t lastRead = -1;
    bool onUiThread = false;
    run.Run([&] {
        platform::Shell& shell = run.Watch();
        const std::thread::id ui = std::this_thread::get_id();
        QVERIFY(shell.WatchDescriptor(data[0], [&] {
            ++dataRuns;
            onUiThread = std::this_thread::get_id() == ui;
            char byte;
            QCOMPARE(read(data[0], &byte, 1), 1);
            shell.UnwatchDescriptor(data[0]);  // from inside its own notifier's signal
        }));
        QVERIFY(shell.WatchDescriptor(hangUp[0], [&] {
            char byte;
            lastRead = read(hangUp[0], &byte, 1);
            shell.UnwatchDescriptor(hangUp[0]);
        }));
        // Two bytes: a notifier left enabled would fire again for the second, at the latest in
        // the round of the loop that sees the hang-up.
        std::thread writer([&] { (void)!write(data[1], "xy", 2); });
        writer.join();
        QTRY_VERIFY_WITH_TIMEOUT(dataRuns > 0, kHangMs);
        close(hangUp[1]);
        QTRY_VERIFY_WITH_TIMEOUT(lastRead == 0, kHangMs);
    });
    QVERIFY(!run.TimedOut());
    QCOMPARE(dataRuns, 1);
    QVERIFY(onUiThread);
    QCOMPARE(lastRead, ssize_t{0});
    for (int fd : {data[0], data[1], hangUp[0]}) close(fd);
}

// The UI thread's own posts (a device's buttons) wake nothing, yet each is handled in order, more
// than one dispatch handles at a time and one posted while the queue is handled; another thread's
// post still wakes the loop.
void WindowTests::postsFromTheUiThreadWakeNothingAndAreHandledInOrder() {
    static int argc = 1;
    static char name[] = "tellgate_qt_tests";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<platform::Shell> shell = platform::CreateQtShell(argc, argv);
    ScriptedDialog dialog(*shell);
    constexpr UINT kSeen = WM_USER + 1, kEnd = WM_USER + 2;
    constexpr WPARAM kPosts = 300;  // a dispatch handles 256, then lets the loop look around
    std::vector<WPARAM> seen;
    std::thread other;
    HangGuard guard([&] { dialog.PostMessage(WM_CLOSE, 0, 0); });
    dialog.onMessage = [&](UINT message, WPARAM wParam) {
        if (message == WM_CLOSE) dialog.EndDialog(IDCANCEL);
        if (message == kEnd) {
            guard.Done();
            dialog.EndDialog(IDOK);
        }
        if (message != kSeen) return;
        seen.push_back(wParam);
        if (wParam == 1) dialog.PostMessage(kSeen, kPosts + 1, 0);
        if (wParam == kPosts + 1) other = std::thread([&] { dialog.PostMessage(kEnd, 0, 0); });
    };
    int wakesBefore = -1, wakesAfter = -1;
    QTimer::singleShot(0, [&] {
        wakesBefore = ReadableEventFds();
        for (WPARAM i = 1; i <= kPosts; ++i) dialog.PostMessage(kSeen, i, 0);
        wakesAfter = ReadableEventFds();
    });
    QCOMPARE(dialog.DoModal(), IDOK);
    if (other.joinable()) other.join();
    QVERIFY(!guard.Fired());
    std::vector<WPARAM> inOrder(kPosts + 1);
    for (WPARAM i = 0; i <= kPosts; ++i) inOrder[i] = i + 1;
    QCOMPARE(seen, inOrder);
    QCOMPARE(wakesAfter, wakesBefore);
}
