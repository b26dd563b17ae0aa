#include "platform/headless/headless_shell.h"

#include <vector>

#include "platform/core/escape.h"
#include "platform/dialog.h"

namespace platform {

HeadlessShell::HeadlessShell(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

void HeadlessShell::CreateView(Dialog&) {}

ListView* HeadlessShell::ListControl(UINT) { return this; }

void HeadlessShell::RunLoop(Dialog& dialog) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            auto ready = [&] { return woken_ || quit_; };
            if (timers_.empty()) {
                wake_.wait(lock, ready);
            } else {
                Clock::time_point next = Clock::time_point::max();
                for (auto& [id, timer] : timers_) next = std::min(next, timer.due);
                wake_.wait_until(lock, next, ready);
            }
            if (quit_) {
                quit_ = false;
                return;
            }
            woken_ = false;
        }
        dialog.DispatchPending();
        FireDueTimers(dialog);
    }
}

void HeadlessShell::FireDueTimers(Dialog& dialog) {
    std::vector<UINT_PTR> due;
    Clock::time_point now = Clock::now();
    for (auto& [id, timer] : timers_) {
        if (timer.due <= now) {
            due.push_back(id);
            timer.due = now + timer.period;
        }
    }
    // A handler may kill or restart timers, so each is looked up again before it fires.
    for (UINT_PTR id : due) {
        if (timers_.count(id) != 0) dialog.DispatchMessage(WM_TIMER, id, 0);
    }
}

void HeadlessShell::Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    wake_.notify_one();
}

void HeadlessShell::QuitLoop() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_one();
}

void HeadlessShell::SetTimer(UINT_PTR id, unsigned milliseconds) {
    std::chrono::milliseconds period(milliseconds);
    timers_[id] = {period, Clock::now() + period};
}

void HeadlessShell::KillTimer(UINT_PTR id) { timers_.erase(id); }

void HeadlessShell::ShowMessageBox(const std::string& caption, const std::string& text) {
    std::fprintf(err_, "%s: %s\n", caption.c_str(), EscapeControlBytes(text).c_str());
    std::fflush(err_);
}

void HeadlessShell::SetIcon(bool) {}

void HeadlessShell::ShowMinimized() {}

void HeadlessShell::DestroyView() { timers_.clear(); }

void HeadlessShell::OnInserted(int, const std::string& text) {
    std::fprintf(out_, "%s\n", EscapeControlBytes(text).c_str());
    std::fflush(out_);
}

void HeadlessShell::OnReset() {
    std::fprintf(out_, "%s\n", kClearedMarker);
    std::fflush(out_);
}

void HeadlessShell::OnSelectionChanged(int) {}

}  // namespace platform
