// Runs Tellgate's real main window in the Qt shell, with the simulated driver and no key
// injection, and plays a script inside its message loop.
#pragma once

#include <QMainWindow>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/vantrel_dlg.h"
#include "platform/key_injector.h"
#include "platform/linux/device_tools.h"
#include "platform/qt/window_settings.h"
#include "platform/shell.h"
#include "platform/sim/sim_driver.h"

// How long a wait for what a test expects lasts at most (Qt's own bound is 5 s): only a hang takes
// this long, even in a sanitizer build on a loaded machine of two cores.
constexpr int kHangMs = 30000;

class QListWidget;
class QPushButton;
class QAction;

// Passes everything to the Qt shell and counts the wake-ups that come from other threads, so a
// test knows when a call from such a thread is queued.
class WakeWatch final : public platform::Shell {
  public:
    explicit WakeWatch(platform::Shell& inner);

    void CreateView(platform::Dialog& dialog) override { inner_.CreateView(dialog); }
    platform::ListView* ListControl(UINT id) override { return inner_.ListControl(id); }
    void RunLoop(platform::Dialog& dialog) override { inner_.RunLoop(dialog); }
    void Wake() override;
    void QuitLoop() override { inner_.QuitLoop(); }
    void SetTimer(UINT_PTR id, unsigned ms) override { inner_.SetTimer(id, ms); }
    void KillTimer(UINT_PTR id) override { inner_.KillTimer(id); }
    void ShowMessageBox(const std::string& caption, const std::string& text) override {
        inner_.ShowMessageBox(caption, text);
    }
    void ShowMessageBoxNoWait(const std::string& caption, const std::string& text) override {
        inner_.ShowMessageBoxNoWait(caption, text);
    }
    void SetIcon(bool big) override { inner_.SetIcon(big); }
    void ShowMinimized() override { inner_.ShowMinimized(); }
    bool BringToFront(const std::string& token = {}) override { return inner_.BringToFront(token); }
    void DestroyView() override { inner_.DestroyView(); }
    bool WatchDescriptor(int fd, std::function<void()> onReady) override {
        return inner_.WatchDescriptor(fd, std::move(onReady));
    }
    void UnwatchDescriptor(int fd) override { inner_.UnwatchDescriptor(fd); }

    // Waits, with a bound, until `thread` has woken the loop; false on timeout. Other threads'
    // wakes (the link's, announcing where it listens) do not count.
    bool WaitForWakeFrom(std::thread::id thread);

  private:
    platform::Shell& inner_;
    std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable woken_;
    std::set<std::thread::id> wokenBy_;
};

struct NoKeys final : platform::KeyInjector {
    bool Inject(std::uint16_t, bool) override { return true; }
};

// The offscreen platform has no tray. A test of the tray's icon and menu gives the windows it runs
// after this a desktop whose tray `available` says is there (asked as a window looks for one).
void PretendTray(std::function<bool()> available);

class WindowRun {
  public:
    // With `virtualDevice`, the shell is given the simulated driver, as the program gives it; with
    // `settings`, File offers the Settings dialog; `devices` go to the shell as the program's;
    // `driver`, when given, serves the window instead of the simulated driver. The link listens on
    // 127.0.0.1 at `port`: 0 lets the system pick one, and a test that needs a port it knows
    // beforehand binds one of its own first and hands its number here.
    explicit WindowRun(platform::SimOptions options = {}, bool virtualDevice = false,
                       platform::WindowSettings settings = {}, platform::DeviceTools devices = {},
                       platform::DictDriver* driver = nullptr, std::uint16_t port = 0);
    ~WindowRun();

    // kLeaveOpen: the script must end the dialog itself, or the watchdog will.
    enum class AfterScript { kClose, kLeaveOpen };

    // Runs the dialog modally; `script` runs once events flow (inside a start-up message box, if
    // one comes up first), then the window is closed as the user would. A watchdog ends a run
    // that hangs. Returns the dialog's end result.
    int Run(std::function<void()> script, AfterScript after = AfterScript::kClose);
    bool TimedOut() const { return timedOut_; }

    CVantrelDlg& Dialog() { return *dialog_; }
    platform::Shell& Shell() { return *shell_; }
    platform::SimDriver& Driver() { return *driver_; }
    WakeWatch& Watch() { return *watch_; }
    std::vector<std::string> Trace() const;

    // The window on screen and its parts; null when it is not up.
    static QMainWindow* Window();
    static QListWidget* List();
    static QPushButton* ClearButton();
    static QAction* MenuItem(const QString& menu, const QString& item);
    // Chooses a menu item with the mouse, as a user does: the menu's title, then the item.
    // False when either could not be found or the menu did not open.
    static bool ClickMenuItem(const QString& menu, const QString& item);
    static QStringList Shown();  // the texts of the list's items

  private:
    int argc_ = 1;
    char name_[32] = "tellgate_qt_tests";
    char* argv_[2] = {name_, nullptr};
    QTemporaryDir dir_;
    // The driver outlives the shell, whose virtual device drives it, as in the program.
    std::unique_ptr<platform::SimDriver> driver_;
    std::unique_ptr<platform::Shell> shell_;
    std::unique_ptr<WakeWatch> watch_;
    NoKeys keys_;
    std::unique_ptr<CVantrelDlg> dialog_;
    bool timedOut_ = false;
};

// A client of the link as the client application is, read by the loop that the test runs
// (QTRY, qWaitFor): the window's loop must run for the link's log lines.
class LinkClient {
  public:
    // Connects to the link (at the port it listens on, unless told) and waits for the greeting.
    bool Connect(std::uint16_t port = 0);
    void Send(const QByteArray& line) { socket_.write(line + '\n'); }
    void Leave() { socket_.disconnectFromHost(); }
    // Everything received after the greeting.
    QByteArray Lines() const;

  private:
    QTcpSocket socket_;
    QByteArray received_;
};

// A tooltip as Qt shows it: markup read as rich text, anything else as it is.
QString ShownToolTip(const QString& toolTip);

// The first two controls, one after the other in `top`'s Tab order, of which the second stands
// above the first, or on its row to its left, as "FIRST -> SECOND"; empty when Tab goes through
// the controls as they are read. Only the controls that Tab can reach count.
QString TabOrderAgainstReading(QWidget* top);

// Whether the trace holds the shutdown's three commands, all successful, one after the other.
bool TraceHasShutdown(const std::vector<std::string>& trace);
