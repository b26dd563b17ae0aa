#include "platform/dialog.h"

#include <atomic>
#include <cstdio>

#include "platform/shell.h"

namespace platform {

namespace {
std::atomic<Dialog*> g_mainWindow{nullptr};
// Handling a long run of posted messages in one go would starve the shell's own events (painting).
constexpr int kMessagesPerDispatch = 256;
// Where a producer that waits for room is let go again.
constexpr std::size_t kRoomMark = Dialog::kMaxPosted - Dialog::kMaxPosted / 4;
}  // namespace

struct Dialog::SyncCall {
    std::function<void()> call;
    bool done = false;
    bool ran = false;
    bool unwaited = false;  // its caller did not wait (SendNoWait)
    std::condition_variable finished;
};

Dialog::Dialog(Shell& shell) : shell_(shell), uiThread_(std::this_thread::get_id()) {}

Dialog::~Dialog() {
    std::lock_guard lock(mutex_);
    destroyed_ = true;
    ReleaseWaitingCalls();
}

int Dialog::DoModal() {
    shell_.CreateView(*this);
    running_ = true;
    OnInitDialog();
    bool stillOpen;
    {
        std::lock_guard lock(mutex_);
        stillOpen = !ended_ && !destroyed_;
        handling_ = false;  // the start-up steps have run: the window handles what comes next
    }
    if (stillOpen) shell_.RunLoop(*this);
    running_ = false;
    DestroyWindow();
    return result_;
}

// From here on posted messages are left in the queue, but sent calls still run until
// DestroyWindow, so their senders are not stuck.
void Dialog::EndDialog(int result) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        result_ = result;
    }
    shell_.QuitLoop();
}

bool Dialog::DestroyWindow() {
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return false;
        destroyed_ = true;
        posted_.clear();
        restsQueued_ = 0;
        closeRequested_ = false;
        ReleaseWaitingCalls();
    }
    shell_.DestroyView();
    shell_.QuitLoop();
    return true;
}

bool Dialog::OnInitDialog() {
    DoDataExchange();
    return true;
}

bool Dialog::IsDestroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}

bool Dialog::IsUiThread() const { return std::this_thread::get_id() == uiThread_; }

bool Dialog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(message, wParam, lParam, false);
}

// The UI thread must not wait for room, as it is the one that empties the queue.
bool Dialog::PostMessageWaiting(UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(message, wParam, lParam, !IsUiThread());
}

bool Dialog::Post(UINT message, WPARAM wParam, LPARAM lParam, bool waitForRoom) {
    {
        std::unique_lock lock(mutex_);
        // Woken once a quarter of the queue is free, not for every message taken; the post
        // follows under the same lock, so the room cannot be taken meanwhile.
        if (waitForRoom && posted_.size() >= kMaxPosted)
            room_.wait(lock, [&] { return destroyed_ || posted_.size() <= kRoomMark; });
        if (destroyed_) return false;
        if (message == WM_CLOSE) {
            // Ending the program must not wait behind a flood, nor be lost in one.
            closeRequested_ = true;
        } else if (posted_.size() >= kMaxPosted) {
            ++droppedRun_;
            return false;
        } else if (WPARAM rest = 0; !IsUiThread() && NextToHandle() &&
                                    HandleAtOnce(message, wParam, lParam, &rest)) {
            posted_.push_back({message, rest, lParam, 0, true});
            ++restsQueued_;
        } else {
            posted_.push_back({message, wParam, lParam});
        }
    }
    shell_.Wake();
    return true;
}

bool Dialog::NextToHandle() const {
    return !handling_ && !closeRequested_ && droppedRun_ == 0 && sent_.empty() &&
           posted_.size() == restsQueued_;
}

// The callback is read without the lock during dispatch, so it should be set on the UI thread.
void Dialog::OnPostsDropped(std::function<void(std::size_t count)> report) {
    reportDrops_ = std::move(report);
}

bool Dialog::Send(const std::function<void()>& call) {
    // Waiting here on the UI thread would never end, since that thread has to run the call itself.
    if (IsUiThread()) {
        if (IsDestroyed()) return false;
        call();
        return true;
    }
    auto pending = std::make_shared<SyncCall>();
    pending->call = call;
    std::unique_lock lock(mutex_);
    if (destroyed_) return false;
    sent_.push_back(pending);
    lock.unlock();
    shell_.Wake();
    lock.lock();
    // The call may have finished before the lock was taken again; the condition is tested first,
    // so that wake-up is not missed. The caller must hold no lock that the call needs.
    pending->finished.wait(lock, [&] { return pending->done; });
    return pending->ran;
}

bool Dialog::SendNoWait(std::function<void()> call) {
    if (IsUiThread()) {
        if (IsDestroyed()) return false;
        call();
        return true;
    }
    auto pending = std::make_shared<SyncCall>();
    pending->call = std::move(call);
    std::unique_lock lock(mutex_);
    if (destroyed_) return false;
    const bool wait = unwaitedQueued_ >= kMaxPosted;
    pending->unwaited = !wait;
    if (!wait) ++unwaitedQueued_;
    sent_.push_back(pending);
    lock.unlock();
    shell_.Wake();
    if (!wait) return true;
    lock.lock();
    pending->finished.wait(lock, [&] { return pending->done; });
    return pending->ran;
}

void Dialog::ReleaseWaitingCalls() {
    room_.notify_all();
    for (auto& pending : sent_) {
        pending->done = true;
        pending->finished.notify_all();
    }
    sent_.clear();
    unwaitedQueued_ = 0;
}

void Dialog::DispatchPending() {
    for (int handled = 0;; ++handled) {
        std::shared_ptr<SyncCall> call;
        Posted message{};
        {
            std::lock_guard lock(mutex_);
            handling_ = true;
            if (closeRequested_ && !ended_ && !destroyed_) {
                closeRequested_ = false;
                message = {WM_CLOSE, 0, 0};
            } else if (!sent_.empty()) {
                call = sent_.front();
                sent_.pop_front();
                if (call->unwaited) --unwaitedQueued_;
            } else if (ended_ || destroyed_ || posted_.empty()) {
                handling_ = false;
                return;
            } else if (handled >= kMessagesPerDispatch) {
                handling_ = false;
                break;
            } else {
                message = posted_.front();
                posted_.pop_front();
                // A rest is handled beside posts taken at once: none of them waits for it.
                if (message.rest) {
                    --restsQueued_;
                    handling_ = false;
                }
                if (posted_.size() == kRoomMark) room_.notify_all();
                // The run of drops has ended: its report takes the place just freed, behind
                // what was queued before the drops.
                if (droppedRun_ > 0) {
                    posted_.push_back({0, 0, 0, droppedRun_});
                    droppedRun_ = 0;
                }
            }
        }
        if (call) {
            call->call();
            std::lock_guard lock(mutex_);
            call->done = true;
            call->ran = true;
            call->finished.notify_all();
            continue;
        }
        if (message.dropped > 0) {
            if (reportDrops_) reportDrops_(message.dropped);
        } else {
            DispatchMessage(message.message, message.wParam, message.lParam);
        }
    }
    shell_.Wake();  // more is queued: come back after the shell's own events
}

LRESULT Dialog::DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // OnWndMsg comes first and may claim the message; the default applies only when it returns
    // false.
    if (!OnWndMsg(message, wParam, lParam, &result)) DefaultHandling(message, wParam);
    return result;
}

void Dialog::DefaultHandling(UINT message, WPARAM wParam) {
    if (message == WM_CLOSE) {
        // Unless OnWndMsg handles it, closing the window counts as Cancel.
        EndDialog(IDCANCEL);
    } else if (message == WM_COMMAND && HiWord(wParam) == 0) {
        UINT id = LoWord(wParam);
        if (id == static_cast<UINT>(IDOK) || id == static_cast<UINT>(IDCANCEL))
            EndDialog(static_cast<int>(id));
    }
}

void Dialog::SetTimer(UINT_PTR id, unsigned milliseconds) { shell_.SetTimer(id, milliseconds); }

void Dialog::KillTimer(UINT_PTR id) { shell_.KillTimer(id); }

void Dialog::MessageBox(const std::string& text, const std::string& caption) {
    ShowBox(text, caption, true);
}

void Dialog::MessageBoxNoWait(const std::string& text, const std::string& caption) {
    ShowBox(text, caption, false);
}

void Dialog::ShowBox(const std::string& text, const std::string& caption, bool wait) {
    Shell& shell = shell_;
    auto show = [&] {
        if (wait) {
            shell.ShowMessageBox(caption, text);
        } else {
            shell.ShowMessageBoxNoWait(caption, text);
        }
    };
    if (IsUiThread()) {
        show();
    } else {
        Send(show);
    }
}

namespace {

void OwnedBox(Dialog* owner, const std::string& text, const std::string& caption, bool wait) {
    Dialog* window = owner != nullptr ? owner : g_mainWindow.load();
    if (window == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    } else if (wait) {
        window->MessageBox(text, caption);
    } else {
        window->MessageBoxNoWait(text, caption);
    }
}

}  // namespace

void MessageBoxA(Dialog* owner, const std::string& text, const std::string& caption) {
    OwnedBox(owner, text, caption, true);
}

void MessageBoxNoWait(Dialog* owner, const std::string& text, const std::string& caption) {
    OwnedBox(owner, text, caption, false);
}

bool BoxesBesideTheLog() {
    Dialog* window = g_mainWindow.load();
    return window != nullptr && window->GetShell().BoxesBesideTheLog();
}

// The pointer is not owned, so it must be set to null or replaced before that window is destroyed.
void SetMainWindow(Dialog* window) { g_mainWindow = window; }

}  // namespace platform
