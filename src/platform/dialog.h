// The window base: a modal dialog with a message queue. Messages posted from any thread are handled
// on the UI thread in the order posted; synchronous calls from other threads run there while the
// caller waits, and are dropped (releasing the caller) once the window is destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win_types.h"

namespace platform {

class Shell;

class Dialog {
  public:
    explicit Dialog(Shell& shell);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // The modal run: creates the view, calls OnInitDialog, dispatches until the dialog is ended or
    // destroyed, then calls DestroyWindow once more, as the platform does. Returns the end result.
    int DoModal();
    // Ends the modal run with this result after the current message.
    void EndDialog(int result);
    // The base's window destruction: the view goes, pending synchronous calls are released, later
    // posts and calls are dropped. False when the window was already gone.
    virtual bool DestroyWindow();
    virtual bool OnInitDialog();
    bool IsDestroyed() const;

    // PostMessage: queued for the UI thread, FIFO, at most kMaxPosted at a time. Any thread. False
    // once the window is gone, or when the queue is full (the message is dropped and counted). A
    // WM_CLOSE goes before everything queued, and is never dropped.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // SendMessage for our own operations: runs `call` on the UI thread and waits for it; on the UI
    // thread it runs at once. Returns false, without running it, once the window is gone. Never
    // dropped: each caller waits, so there are never more queued than threads.
    bool Send(const std::function<void()>& call);
    // Send for a call that the caller need not see done before it goes on (a log line): queued
    // behind the sent calls before it and run on the UI thread in that order, at once there. False
    // once the window is gone. Past kMaxPosted such calls queued the caller waits for its own, as
    // Send does, so that a thread faster than the UI thread is held back, not queued without end.
    bool SendNoWait(std::function<void()> call);
    // PostMessage for a producer that would rather wait than lose a message: off the UI thread it
    // waits while the queue is full, until it has room (then posts) or the window is gone (false).
    // On the UI thread, which alone makes room, it is PostMessage.
    bool PostMessageWaiting(UINT message, WPARAM wParam, LPARAM lParam);
    // Told on the UI thread, in the queue's order, how many posts a run of drops cost, once the
    // queue takes posts again.
    void OnPostsDropped(std::function<void(std::size_t count)> report);

    // As Windows bounds each thread's queue.
    static constexpr std::size_t kMaxPosted = 10000;
    bool IsUiThread() const;

    void SetTimer(UINT_PTR id, unsigned milliseconds);
    void KillTimer(UINT_PTR id);
    // A modal box owned by this window (headless: one line on standard error).
    void MessageBox(const std::string& text, const std::string& caption);
    // The same box, but the caller goes on while it is open (off the UI thread it waits only until
    // the box is up).
    void MessageBoxNoWait(const std::string& text, const std::string& caption);
    Shell& GetShell() { return shell_; }

    // For the shell, on the UI thread: handle everything queued so far (sent calls first).
    void DispatchPending();
    // Routes one message as the loop would: the routing table first, then the base's defaults.
    LRESULT DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    // The routing table; true when it had an entry for the message.
    virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    // The data exchange, run by the base's OnInitDialog before anything else.
    virtual void DoDataExchange() {}
    // A post from another thread, while nothing that is handled in order waits or is being
    // handled, so that the UI thread would handle it next: may do at once, on the posting thread,
    // the part that needs no UI thread (a line to the client), saving the post its thread hand-over.
    // True when it did: the same message with `*rest` as its wParam is then queued for what is left
    // (a log line), which nothing taken this way later waits for. Called under the queue's lock:
    // it may take the link's lock, never wait on the UI thread.
    virtual bool HandleAtOnce(UINT message, WPARAM wParam, LPARAM lParam, WPARAM* rest) {
        (void)message, (void)wParam, (void)lParam, (void)rest;
        return false;
    }

  private:
    struct SyncCall;
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::size_t dropped = 0;  // not a message: the report of a run of drops
        bool rest = false;        // what is left of a message handled at once
    };
    bool Post(UINT message, WPARAM wParam, LPARAM lParam, bool waitForRoom);
    // Under the lock: whether a post now would be the next message handled in order.
    bool NextToHandle() const;
    void ShowBox(const std::string& text, const std::string& caption, bool wait);
    void DefaultHandling(UINT message, WPARAM wParam);
    void ReleaseWaitingCalls();

    Shell& shell_;
    std::thread::id uiThread_;
    mutable std::mutex mutex_;
    std::deque<Posted> posted_;
    std::deque<std::shared_ptr<SyncCall>> sent_;
    std::size_t unwaitedQueued_ = 0;  // the calls in sent_ whose callers went on
    std::size_t droppedRun_ = 0;      // posts dropped since the queue was last full
    std::size_t restsQueued_ = 0;     // the queued messages that are rests
    // A message taken from the queue is being handled (or the window starts): a post now is not
    // the next to be handled.
    bool handling_ = true;
    bool closeRequested_ = false;
    std::condition_variable room_;  // the queue has room again, or the window has gone
    std::function<void(std::size_t)> reportDrops_;  // UI thread
    bool destroyed_ = false;
    bool ended_ = false;
    bool running_ = false;
    int result_ = 0;
};

// MessageBoxA with an owner or none: shown by the shell of the program's main window, carried to
// the UI thread when called elsewhere; the caller waits until it is closed.
void MessageBoxA(Dialog* owner, const std::string& text, const std::string& caption);
// MessageBoxA that does not wait for the box to be closed.
void MessageBoxNoWait(Dialog* owner, const std::string& text, const std::string& caption);
// Whether the main window's boxes are printed where its log is (Shell::BoxesBesideTheLog); false
// with no main window. Any thread.
bool BoxesBesideTheLog();
// The window that owner-less boxes and the control channel go to; set by the application.
void SetMainWindow(Dialog* window);

}  // namespace platform
