// The status board seen from the UI thread: the latest state, and the lamp's blink, told to every
// picture that shows them (the tray icon, the window's icon, the virtual device's lamp).
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/core/wake_fd.h"
#include "platform/status_board.h"

namespace platform {

class StateWatch final : public QObject {
  public:
    // Half a blink: the lamp is lit for this long, then dark for as long.
    static constexpr int kBlinkHalfMs = 500;

    // Listens to `board` until destroyed; lives on the UI thread.
    explicit StateWatch(StatusBoard& board);
    ~StateWatch() override;

    const StatusSnapshot& State() const { return state_; }
    // Whether the lamp is lit at this moment: it is when on, and in the lit half of a blink.
    bool LampLit() const;
    // Calls onChange on the UI thread after every change of state or blink phase, until `owner`
    // is destroyed.
    void Subscribe(QObject* owner, std::function<void()> onChange);

  private:
    void ApplyPending();
    void Apply(const StatusSnapshot& state);
    void Tell();

    StatusBoard& board_;
    // Changes made on other threads wait here, in order, until the UI thread's loop is woken
    // through the descriptor and takes them.
    std::mutex pendingMutex_;
    std::vector<StatusSnapshot> pending_;
    WakeFd wakeFd_;
    QSocketNotifier* wake_ = nullptr;
    StatusSnapshot state_;
    bool blinkLit_ = true;
    QTimer blink_;
    struct Subscriber {
        QObject* owner;
        std::function<void()> onChange;
    };
    std::vector<Subscriber> subscribers_;
};

}  // namespace platform
