#include "platform/qt/frame_wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <thread>

namespace platform {

namespace {

// A compositor that no longer draws the window (another workspace) sends no "done" until it does
// again; Qt then takes the window as unexposed after 100 ms. Past this bound the window hides
// anyway.
constexpr std::chrono::milliseconds kFrameBound{500};

// Takes the window's update requests: Qt delivers one only once no frame callback is pending.
// They are swallowed, so that nothing paints (and asks for a new frame) before the hide.
class UpdateWatch final : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) return false;
        delivered = true;
        return true;
    }
    bool delivered = false;
};

// Asks for one update and waits for it. The platform delivers it through calls queued on this
// thread, so only those are run here: no timer, descriptor or input of the program's own runs
// inside a hide.
bool AwaitUpdate(QWindow* handle, UpdateWatch& watch,
                 std::chrono::steady_clock::time_point until) {
    watch.delivered = false;
    handle->requestUpdate();
    while (!watch.delivered && handle->isExposed()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (watch.delivered || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return watch.delivered;
}

}  // namespace

void AwaitShownFrame(QWidget* window) {
    if (window == nullptr || !window->isVisible()) return;
    if (QGuiApplication::platformName() != QStringLiteral("wayland")) return;
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || !handle->isExposed()) return;
    const bool updating = window->updatesEnabled();
    window->setUpdatesEnabled(false);
    UpdateWatch watch;
    handle->installEventFilter(&watch);
    const auto until = std::chrono::steady_clock::now() + kFrameBound;
    // The first delivery may come from a frame shown before the last one was drawn (its call was
    // still queued); the second is asked with nothing drawn since, so it waits for the last frame.
    if (AwaitUpdate(handle, watch, until)) AwaitUpdate(handle, watch, until);
    handle->removeEventFilter(&watch);
    if (updating) window->setUpdatesEnabled(true);
}

}  // namespace platform
