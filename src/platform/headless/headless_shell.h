// The shell without a window: a poll loop on the main thread (a wake-up descriptor for posts and
// sends from other threads, timers as its timeout, and the descriptors it is asked to watch), the
// message log printed to standard output one line per entry, message boxes printed to standard
// error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "platform/core/wake_fd.h"
#include "platform/headless/line_writer.h"
#include "platform/list_box.h"
#include "platform/shell.h"

namespace platform {

class HeadlessShell final : public Shell, private ListView {
  public:
    // The log goes to `out`, the boxes to `err`.
    explicit HeadlessShell(std::FILE* out = stdout, std::FILE* err = stderr);
    ~HeadlessShell() override;
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    void CreateView(Dialog& dialog) override;
    ListView* ListControl(UINT controlId) override;
    void RunLoop(Dialog& dialog) override;
    void Wake() override;
    void QuitLoop() override;
    void SetTimer(UINT_PTR id, unsigned milliseconds) override;
    void KillTimer(UINT_PTR id) override;
    void ShowMessageBox(const std::string& caption, const std::string& text) override;
    bool BoxesBesideTheLog() const override { return true; }
    void SetIcon(bool big) override;
    void ShowMinimized() override;
    void DestroyView() override;
    bool WatchDescriptor(int fd, std::function<void()> onReady) override;
    void UnwatchDescriptor(int fd) override;

    // The line printed where the log was cleared.
    static constexpr const char* kClearedMarker = "----- message log cleared";

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    using Callback = std::shared_ptr<std::function<void()>>;

    void OnInserted(int index, const std::string& text) override;
    void OnReset() override;
    void OnSelectionChanged(int index) override;
    int PollTimeout() const;
    void WaitAndDispatch(Dialog& dialog);
    void Drain(Dialog& dialog);
    void FireDueTimers(Dialog& dialog);

    LineWriter out_;
    LineWriter err_;
    LoopWake wake_;  // posts and sends from other threads wake the loop through it
    std::atomic<bool> quit_{false};
    std::map<UINT_PTR, Timer> timers_;  // UI thread only
    std::map<int, Callback> watched_;   // UI thread only
};

}  // namespace platform
