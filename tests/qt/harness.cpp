/*
 * Builds the window with its driver and shell, plays a script inside the window's own message loop
 * and takes everything down again. A run goes from construction through Run, which blocks in
 * DoModal while timers start the script and limit its length, to the destructor. Wake-ups pass
 * through a wrapper around the shell that notes which threads sent them. The other functions find
 * the live widgets through Qt's top-level windows, talk to the link over a socket, or read the
 * trace file that the simulated driver is told to write.
 */
#include "harness.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <chrono>

#include "device/model_table.h"
#include "link/server.h"
#include "platform/dialog.h"
#include "platform/qt/qt_shell.h"

namespace {
constexpr std::chrono::seconds kBound(10);

// Searching backwards from position 0 leaves only the start of the text as a possible match, so
// the rest is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

WakeWatch::WakeWatch(platform::Shell& inner)
    : inner_(inner), uiThread_(std::this_thread::get_id()) {}

void WakeWatch::Wake() {
    if (std::this_thread::get_id() != uiThread_) {
        // The lock covers only the set and the notification; it is released before the inner shell
        // is called.
        std::lock_guard lock(mutex_);
        wokenBy_.insert(std::this_thread::get_id());
        woken_.notify_all();
    }
    inner_.Wake();
}

bool WakeWatch::WaitForWakeFrom(std::thread::id thread) {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so a wake that came earlier counts too. Entries
    // are not removed: a second wait for the same thread returns at once.
    return woken_.wait_for(lock, kBound, [&] { return wokenBy_.count(thread) > 0; });
}

namespace {
std::function<bool()> g_trayAvailable;  // none: the platform's own answer
}  // namespace

void PretendTray(std::function<bool()> available) { g_trayAvailable = std::move(available); }

// The order of the steps matters: the shell may be given the driver, the wrapper refers to the
// shell, and the window is handed the wrapper.
WindowRun::WindowRun(platform::SimOptions options, bool virtualDevice,
                     platform::WindowSettings settings, platform::DeviceTools devices,
                     platform::DictDriver* driver, std::uint16_t port) {
    for (const DeviceModel& model : ModelTable()) options.queryWords.push_back(model.queryWord);
    options.tracePath = dir_.filePath(QStringLiteral("trace")).toStdString();
    driver_ = std::make_unique<platform::SimDriver>(options);
    platform::SimulatedDevice simulated;
    if (virtualDevice) {
        simulated.driver = driver_.get();
        for (const DeviceModel& model : ModelTable())
            simulated.modelNames.emplace_back(model.displayName);
    }
    shell_ = platform::CreateQtShell(argc_, argv_, simulated, std::move(settings),
                                     std::move(devices), g_trayAvailable);
    watch_ = std::make_unique<WakeWatch>(*shell_);
    // A driver passed in replaces the simulated one for the window only; the virtual device keeps
    // using the simulated one.
    DlgServices services{driver != nullptr ? *driver : *driver_, keys_, "127.0.0.1", port, "", {}};
    dialog_ = std::make_unique<CVantrelDlg>(*watch_, services);
    // As the program does: boxes without an owner (the link's) belong to this window.
    platform::SetMainWindow(dialog_.get());
}

WindowRun::~WindowRun() {
    // As the program does: the server thread ends before the window object goes.
    dialog_->DestroyWindow();
    JoinServer();
    // Cleared before the window object is deleted, so that no pointer to it stays registered.
    platform::SetMainWindow(nullptr);
    dialog_.reset();
    // The window of a finished run goes now, not in some later test's loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int WindowRun::Run(std::function<void()> script, AfterScript after) {
    // Being local, the watchdog goes when Run returns and cannot fire into later code.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [this] {
        timedOut_ = true;
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        dialog_->EndDialog(IDCANCEL);
    });
    watchdog.start(std::chrono::milliseconds(kBound).count());
    // Both timers are set before DoModal because it blocks; a zero timer fires only once an event
    // loop runs.
    QTimer::singleShot(0, [this, script, after] {
        script();
        // A no-op when the window has gone already.
        if (after == AfterScript::kClose) dialog_->PostMessage(WM_CLOSE, 0, 0);
    });
    return dialog_->DoModal();
}

std::vector<std::string> WindowRun::Trace() const {
    std::vector<std::string> lines;
    QFile file(dir_.filePath(QStringLiteral("trace")));
    if (!file.open(QIODevice::ReadOnly)) return lines;
    // Text ending in a newline splits into one empty piece more: "a\nb\n" gives "a", "b" and "",
    // and the last is dropped.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) lines.push_back(line.toStdString());
    return lines;
}

QMainWindow* WindowRun::Window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QMainWindow*>(widget);
        if (window != nullptr && window->isVisible()) return window;
    }
    return nullptr;
}

QListWidget* WindowRun::List() {
    QMainWindow* window = Window();
    return window ? window->findChild<QListWidget*>() : nullptr;
}

QPushButton* WindowRun::ClearButton() {
    QMainWindow* window = Window();
    return window ? window->findChild<QPushButton*>() : nullptr;
}

// Texts are compared whole, so a mnemonic's '&' in either label would have to be given as well.
QAction* WindowRun::MenuItem(const QString& menu, const QString& item) {
    QMainWindow* window = Window();
    if (window == nullptr) return nullptr;
    for (QAction* top : window->menuBar()->actions()) {
        if (top->text() != menu || top->menu() == nullptr) continue;
        for (QAction* action : top->menu()->actions())
            if (action->text() == item) return action;
    }
    return nullptr;
}

bool WindowRun::ClickMenuItem(const QString& menu, const QString& item) {
    QMainWindow* window = Window();
    QAction* action = MenuItem(menu, item);
    if (window == nullptr || action == nullptr) return false;
    QMenuBar* bar = window->menuBar();
    QMenu* popup = nullptr;
    for (QAction* top : bar->actions()) {
        if (top->text() != menu) continue;
        popup = top->menu();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    }
    // The popup's item can be clicked only once it is up, and the wait keeps events running
    // meanwhile.
    if (!QTest::qWaitFor([popup] { return popup->isVisible(); }, kHangMs)) return false;
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
    return true;
}

// An empty result means either an empty list or no window on screen.
QStringList WindowRun::Shown() {
    QStringList texts;
    if (QListWidget* list = List())
        for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
    return texts;
}

namespace {

// A control as a test failure names it: its kind, and its text or name where it has one.
QString ControlName(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    // A widget without a "text" property yields an empty string here and falls through to its
    // object name. A button "&Save" becomes QPushButton "Save".
    const QString text = widget->property("text").toString().remove('&');
    if (!text.isEmpty()) return name + " \"" + text + "\"";
    if (!widget->objectName().isEmpty()) return name + " " + widget->objectName();
    return name;
}

}  // namespace

QString TabOrderAgainstReading(QWidget* top) {
    std::vector<QWidget*> chain;
    // The focus chain is a ring, so coming back to the start ends the walk. It can also pass
    // through widgets outside `top`, which are skipped along with those Tab does not stop at.
    for (QWidget* next = top->nextInFocusChain(); next != top; next = next->nextInFocusChain()) {
        if (!top->isAncestorOf(next) || !next->isVisibleTo(top) || !next->isEnabled() ||
            (next->focusPolicy() & Qt::TabFocus) == 0 || next->focusProxy() != nullptr)
            continue;
        chain.push_back(next);
    }
    // Controls may have different parents; only positions mapped to `top` can be compared.
    auto place = [top](QWidget* widget) {
        return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
    };
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const QRect first = place(chain[i - 1]);
        const QRect second = place(chain[i]);
        // Overlapping vertically is enough to share a row. With a first control at top 10 and
        // height 20, its bottom is 29: a second at top 25 is on its row, one at top 30 is below
        // it.
        const bool sameRow = second.top() <= first.bottom() && first.top() <= second.bottom();
        if (second.bottom() < first.top() || (sameRow && second.left() < first.left()))
            return ControlName(chain[i - 1]) + " -> " + ControlName(chain[i]);
    }
    return {};
}

QString ShownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument shown;
    // Tags go and entities are decoded: "<b>a &amp; b</b>" comes out as "a & b".
    shown.setHtml(toolTip);
    return shown.toPlainText();
}

bool LinkClient::Connect(std::uint16_t port) {
    socket_.connectToHost(QStringLiteral("127.0.0.1"), port != 0 ? port : ServerPort());
    // Connecting the handler after connectToHost loses nothing, as that call returns at once and
    // data is announced later, from the event loop.
    QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_,
                     [this] { received_ += socket_.readAll(); });
    return QTest::qWaitFor([this] { return received_ == "VERSION 1.2\n"; }, kHangMs);
}

QByteArray LinkClient::Lines() const {
    // Counts on Connect having succeeded: it cuts the greeting's 12 bytes without looking at them.
    return received_.mid(static_cast<int>(qstrlen("VERSION 1.2\n")));
}

bool TraceHasShutdown(const std::vector<std::string>& trace) {
    // Adding to the index instead of subtracting from the size keeps short traces from wrapping
    // around: with two lines, 0 + 2 < 2 is false at once.
    for (size_t i = 0; i + 2 < trace.size(); ++i) {
        if (StartsWith(trace[i], "MCI_DICT_SET_LED") &&
            trace[i].find("block={0,1} result=0") != std::string::npos &&
            StartsWith(trace[i + 1], "MCI_DICT_DEACTIVATE") &&
            trace[i + 1].find("result=0") != std::string::npos &&
            StartsWith(trace[i + 2], "MCI_CLOSE") &&
            trace[i + 2].find("result=0") != std::string::npos)
            return true;
    }
    return false;
}
