// The loop's side of the window shell: Qt's event loop run as the dialog's message loop, wakes
// from other threads, timers and watched descriptors, each delivered to the dialog whose view is
// up. Nothing of the window: the shell (qt_shell.cpp) builds that around it.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "platform/core/wake_fd.h"
#include "platform/win_types.h"

class QEventLoop;

namespace platform {

class Dialog;

class QtLoop {
  public:
    // The Qt application must exist, on this thread, which becomes the UI thread.
    QtLoop();
    ~QtLoop();
    QtLoop(const QtLoop&) = delete;
    QtLoop& operator=(const QtLoop&) = delete;

    // The dialog that posts, wakes and timers go to from now on; null: none (its view is gone,
    // and the timers stop).
    void Attach(Dialog* dialog);
    // Runs until Quit, unless Quit came first since the dialog was attached.
    void Run();
    // Any thread: the dialog's queue is drained soon.
    void Wake();
    void Quit();
    void SetTimer(UINT_PTR id, unsigned milliseconds);
    void KillTimer(UINT_PTR id);
    bool Watch(int fd, std::function<void()> onReady);
    void Unwatch(int fd);

  private:
    struct Watched {
        QSocketNotifier* notifier;
        std::shared_ptr<std::function<void()>> onReady;
    };

    void OnWoken();
    void DrainOwnPosts();

    QObject receiver_;  // lives on the UI thread; wakes, timers and watches go to it
    Dialog* dialog_ = nullptr;
    std::map<UINT_PTR, QTimer*> timers_;
    std::map<int, Watched> watched_;
    QEventLoop* loop_ = nullptr;
    bool quitRequested_ = false;
    LoopWake wakeFd_;  // the UI thread's own posts wake nothing: they are drained before a wait
    QSocketNotifier* wake_ = nullptr;
};

}  // namespace platform
