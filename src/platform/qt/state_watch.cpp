#include "platform/qt/state_watch.h"

#include <algorithm>

#include "platform/qt/state_icon.h"

namespace platform {

StateWatch::StateWatch(StatusBoard& board) : board_(board) {
    blink_.setInterval(kBlinkHalfMs);
    connect(&blink_, &QTimer::timeout, this, [this] {
        blinkLit_ = !blinkLit_;
        Tell();
    });
    // Changes come from any thread; each is carried to this object's thread, in order, through a
    // lock and a descriptor, whose hand-over the race checker can follow (it cannot see through
    // Qt's own queue). A change still queued when this object goes is dropped with it.
    wake_ = new QSocketNotifier(wakeFd_.Fd(), QSocketNotifier::Read, this);
    connect(wake_, &QSocketNotifier::activated, this, [this] { ApplyPending(); });
    board_.SetListener([this](const StatusSnapshot& state) {
        {
            std::lock_guard lock(pendingMutex_);
            pending_.push_back(state);
        }
        wakeFd_.Wake();
    });
    Apply(board_.Get());
}

StateWatch::~StateWatch() {
    board_.SetListener(nullptr);
    delete wake_;
}

void StateWatch::ApplyPending() {
    wakeFd_.Take();
    std::vector<StatusSnapshot> changes;
    {
        std::lock_guard lock(pendingMutex_);
        changes.swap(pending_);
    }
    for (const StatusSnapshot& state : changes) Apply(state);
}

bool StateWatch::LampLit() const { return blinkLit_ || !LookOfLamp(state_.lamp).blinks; }

void StateWatch::Subscribe(QObject* owner, std::function<void()> onChange) {
    subscribers_.push_back({owner, std::move(onChange)});
    connect(owner, &QObject::destroyed, this, [this, owner] {
        std::erase_if(subscribers_, [owner](const Subscriber& s) { return s.owner == owner; });
    });
}

void StateWatch::Apply(const StatusSnapshot& state) {
    bool lampChanged = state.lamp != state_.lamp;
    state_ = state;
    if (lampChanged) {
        // A new blink starts lit, so that the change shows at once.
        blinkLit_ = true;
        if (LookOfLamp(state_.lamp).blinks) {
            blink_.start();
        } else {
            blink_.stop();
        }
    }
    Tell();
}

void StateWatch::Tell() {
    // A subscriber may subscribe another (a window opened from a menu): walk a copy.
    std::vector<Subscriber> subscribers = subscribers_;
    for (const Subscriber& subscriber : subscribers) subscriber.onChange();
}

}  // namespace platform
