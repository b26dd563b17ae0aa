#include "platform/qt/qt_loop.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <thread>

#include "platform/dialog.h"

namespace platform {

QtLoop::QtLoop() {
    // Wake-ups from other threads come through a descriptor, not Qt's queue of functors: the race
    // checker follows a write and a read of an eventfd, but not the locks inside Qt.
    wakeFd_.SetLoopThread(std::this_thread::get_id());
    wake_ = new QSocketNotifier(wakeFd_.Fd(), QSocketNotifier::Read, &receiver_);
    QObject::connect(wake_, &QSocketNotifier::activated, &receiver_, [this] { OnWoken(); });
    // Every loop of this thread, nested ones too, goes through its dispatcher: the signals come
    // before each wait (and, without glib, at the start of each round).
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &receiver_,
                     [this] { DrainOwnPosts(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &receiver_,
                     [this] { DrainOwnPosts(); });
}

QtLoop::~QtLoop() { delete wake_; }

void QtLoop::Attach(Dialog* dialog) {
    if (dialog == nullptr) {
        for (auto& [id, timer] : timers_) timer->stop();
    } else {
        quitRequested_ = false;
    }
    dialog_ = dialog;
}

void QtLoop::Run() {
    // The dialog may have ended before its loop was entered (a failure during start-up).
    if (!quitRequested_) {
        // A loop of our own: exiting the application's loop would end every nested loop too and
        // make the thread refuse to start new ones.
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    quitRequested_ = false;
}

// One pending wake-up is enough: the dispatch takes everything queued by then.
void QtLoop::Wake() { wakeFd_.Wake(); }

void QtLoop::OnWoken() {
    wakeFd_.Take();
    wakeFd_.TakeOwn();
    if (dialog_ != nullptr) dialog_->DispatchPending();
}

void QtLoop::DrainOwnPosts() {
    if (!wakeFd_.TakeOwn()) return;
    if (dialog_ != nullptr) dialog_->DispatchPending();
    // Posted meanwhile, or left past the dispatch's share: the wait that follows must not sleep.
    wakeFd_.HandOver();
}

void QtLoop::Quit() {
    quitRequested_ = true;
    if (loop_ != nullptr) loop_->exit(0);
}

void QtLoop::SetTimer(UINT_PTR id, unsigned milliseconds) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(&receiver_);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &receiver_, [this, id] {
            if (dialog_ != nullptr) dialog_->DispatchMessage(WM_TIMER, id, 0);
        });
    }
    timer->start(static_cast<int>(milliseconds));
}

void QtLoop::KillTimer(UINT_PTR id) {
    // Stopped, not deleted: the handler that kills it may be running in its own timeout.
    if (auto found = timers_.find(id); found != timers_.end()) found->second->stop();
}

bool QtLoop::Watch(int fd, std::function<void()> onReady) {
    if (fd < 0 || !onReady) return false;
    Unwatch(fd);
    // A read notifier also fires on hang-up and on errors: poll reports those beside POLLIN.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &receiver_);
    watched_[fd] = {notifier, std::make_shared<std::function<void()>>(std::move(onReady))};
    QObject::connect(notifier, &QSocketNotifier::activated, &receiver_, [this, fd, notifier] {
        auto found = watched_.find(fd);
        if (found == watched_.end() || found->second.notifier != notifier) return;
        auto onReady = found->second.onReady;  // kept alive while it runs, even if it unwatches
        (*onReady)();
    });
    return true;
}

void QtLoop::Unwatch(int fd) {
    auto found = watched_.find(fd);
    if (found == watched_.end()) return;
    // Disabled now, deleted later: this may run inside the notifier's own signal.
    found->second.notifier->setEnabled(false);
    found->second.notifier->deleteLater();
    watched_.erase(found);
}

}  // namespace platform
