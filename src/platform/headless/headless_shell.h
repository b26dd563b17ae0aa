// The shell without a window: a plain message loop on the main thread, the message log printed to
// standard output one line per entry, message boxes printed to standard error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/list_box.h"
#include "platform/shell.h"

namespace platform {

class HeadlessShell final : public Shell, private ListView {
  public:
    // The log goes to `out`, the boxes to `err`.
    explicit HeadlessShell(std::FILE* out = stdout, std::FILE* err = stderr);

    void CreateView(Dialog& dialog) override;
    ListView* ListControl(UINT controlId) override;
    void RunLoop(Dialog& dialog) override;
    void Wake() override;
    void QuitLoop() override;
    void SetTimer(UINT_PTR id, unsigned milliseconds) override;
    void KillTimer(UINT_PTR id) override;
    void ShowMessageBox(const std::string& caption, const std::string& text) override;
    void SetIcon(bool big) override;
    void ShowMinimized() override;
    void DestroyView() override;

    // The line printed where the log was cleared.
    static constexpr const char* kClearedMarker = "----- message log cleared";

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
    };

    void OnInserted(int index, const std::string& text) override;
    void OnReset() override;
    void OnSelectionChanged(int index) override;
    void FireDueTimers(Dialog& dialog);

    std::FILE* out_;
    std::FILE* err_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool quit_ = false;
    std::map<UINT_PTR, Timer> timers_;  // UI thread only
};

}  // namespace platform
