#include "platform/headless/headless_shell.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/escape.h"
#include "platform/dialog.h"

namespace platform {

HeadlessShell::HeadlessShell(std::FILE* out, std::FILE* err)
    : out_(out, "standard output"), err_(err, "standard error") {
    // A stream that is there but cannot be printed to is named on the other one, if that can be.
    if (!out_.Unwritable().empty()) err_.Write("tellgate: " + out_.Unwritable());
    if (!err_.Unwritable().empty()) out_.Write("tellgate: " + err_.Unwritable());
}

HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::CreateView(Dialog&) {}

ListView* HeadlessShell::ListControl(UINT) { return this; }

void HeadlessShell::RunLoop(Dialog& dialog) {
    wake_.SetLoopThread(std::this_thread::get_id());
    while (!quit_.exchange(false)) WaitAndDispatch(dialog);
    wake_.SetLoopThread({});
    // Left queued as the loop ends: a later loop sees it, as it would a wake from another thread.
    wake_.HandOver();
}

int HeadlessShell::PollTimeout() const {
    if (timers_.empty()) return -1;
    Clock::time_point next = Clock::time_point::max();
    for (auto& [id, timer] : timers_) next = std::min(next, timer.due);
    Clock::duration left = next - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so that the timer is due when the wait ends.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

void HeadlessShell::WaitAndDispatch(Dialog& dialog) {
    // What was printed while handling goes out before the wait, and wakes it when it could not.
    out_.Flush();
    err_.Flush();
    std::vector<pollfd> fds{{wake_.Fd(), POLLIN, 0}};
    for (auto& [fd, callback] : watched_) fds.push_back({fd, POLLIN, 0});
    const size_t watchedEnd = fds.size();
    for (int fd : {out_.WaitingFd(), err_.WaitingFd()})
        if (fd >= 0) fds.push_back({fd, POLLOUT, 0});
    // With a post of its own queued the wait only looks: nothing would wake it.
    const int timeout = wake_.OwnPending() ? 0 : PollTimeout();
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
        std::perror("tellgate: poll");
        std::abort();
    }
    if (fds[0].revents != 0) wake_.Take();
    if (fds[0].revents != 0 || wake_.OwnPending()) Drain(dialog);
    if (quit_) return;
    FireDueTimers(dialog);
    for (size_t i = 1; i < watchedEnd && !quit_; ++i) {
        if (fds[i].revents == 0) continue;
        // Looked up again: an earlier callback may have unwatched it (or watched it anew).
        auto found = watched_.find(fds[i].fd);
        if (found == watched_.end()) continue;
        Callback callback = found->second;  // kept alive while it runs, even if it unwatches
        (*callback)();
    }
    // What the callbacks posted (a device's buttons) is handled before the next wait.
    if (wake_.OwnPending() && !quit_) Drain(dialog);
}

void HeadlessShell::Drain(Dialog& dialog) {
    wake_.TakeOwn();
    dialog.DispatchPending();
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
        if (quit_) return;
        if (timers_.count(id) != 0) dialog.DispatchMessage(WM_TIMER, id, 0);
    }
}

// One pending wake-up is enough: the dispatch takes everything queued by then. The loop's own
// thread needs none, since the loop drains the queue before it waits again.
void HeadlessShell::Wake() { wake_.Wake(); }

void HeadlessShell::QuitLoop() {
    quit_ = true;
    wake_.Wake();
}

void HeadlessShell::SetTimer(UINT_PTR id, unsigned milliseconds) {
    std::chrono::milliseconds period(milliseconds);
    timers_[id] = {period, Clock::now() + period};
}

void HeadlessShell::KillTimer(UINT_PTR id) { timers_.erase(id); }

bool HeadlessShell::WatchDescriptor(int fd, std::function<void()> onReady) {
    if (fd < 0 || !onReady) return false;
    watched_[fd] = std::make_shared<std::function<void()>>(std::move(onReady));
    return true;
}

void HeadlessShell::UnwatchDescriptor(int fd) { watched_.erase(fd); }

void HeadlessShell::ShowMessageBox(const std::string& caption, const std::string& text) {
    // Each line of the box on a line of its own, escaped (a box may quote outside text, such as
    // a port holder's program name): the first after the caption, the others indented below it;
    // the blank lines between its paragraphs are left out. One write, so that a box is printed
    // whole or, when the reader has fallen behind, counted as dropped whole.
    std::string lines = caption + ": ";
    bool first = true;
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = std::min(text.find('\n', begin), text.size());
        if (end > begin) {
            if (!first) lines += "\n  ";
            lines += EscapeControlBytes(std::string_view(text).substr(begin, end - begin));
            first = false;
        }
        begin = end + 1;
    }
    // Shown at once, as a box would be, after the log lines that came before it.
    out_.Flush();
    err_.Write(lines);
    err_.Flush();
}

void HeadlessShell::SetIcon(bool) {}

void HeadlessShell::ShowMinimized() {}

void HeadlessShell::DestroyView() {
    timers_.clear();
    out_.Flush();
    err_.Flush();
}

void HeadlessShell::OnInserted(int, const std::string& text) {
    out_.Write(EscapeControlBytes(text));
}

void HeadlessShell::OnReset() { out_.Write(kClearedMarker); }

void HeadlessShell::OnSelectionChanged(int) {}

}  // namespace platform
