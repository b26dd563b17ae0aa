// Test doubles of the platform: a shell that runs the queue when told, a recording key injector,
// and a driver that remembers every command.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/dict_driver.h"
#include "platform/key_injector.h"
#include "platform/list_box.h"
#include "platform/shell.h"
#include "platform/sim/sim_driver.h"

namespace testing_support {

// Runs nothing by itself: a test pumps the queue and fires timers.
class ManualShell final : public platform::Shell {
  public:
    void CreateView(platform::Dialog&) override {}
    platform::ListView* ListControl(UINT) override { return nullptr; }
    void RunLoop(platform::Dialog& dialog) override;
    void Wake() override;
    void QuitLoop() override { quit_ = true; }
    void SetTimer(UINT_PTR id, unsigned milliseconds) override { timers[id] = milliseconds; }
    void KillTimer(UINT_PTR id) override { timers.erase(id); }
    void ShowMessageBox(const std::string& caption, const std::string& text) override {
        boxes.push_back({caption, text});
    }
    void SetIcon(bool) override {}
    void ShowMinimized() override { shownMinimized = true; }
    void DestroyView() override { viewDestroyed = true; }
    // Kept for the test, which calls a callback itself when it wants the descriptor "ready".
    bool WatchDescriptor(int fd, std::function<void()> onReady) override {
        watched[fd] = std::move(onReady);
        return true;
    }
    void UnwatchDescriptor(int fd) override { watched.erase(fd); }

    // Waits (bounded) until something was queued since the last call; false on time-out.
    bool WaitForWake(int milliseconds = 30000);

    std::map<UINT_PTR, unsigned> timers;
    std::map<int, std::function<void()>> watched;
    std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    bool shownMinimized = false;
    bool viewDestroyed = false;

  private:
    bool quit_ = false;
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
};

class RecordingKeys final : public platform::KeyInjector {
  public:
    bool Inject(std::uint16_t virtualKey, bool press) override {
        std::lock_guard lock(mutex_);
        events_.push_back({virtualKey, press});
        return true;
    }
    std::vector<std::pair<std::uint16_t, bool>> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint16_t, bool>> events_;
};

// The simulated driver, with every command kept as "NAME flags value" (value: the block's second
// word after the call, or '-' without a block) for the order of commands.
class RecordingDriver final : public platform::DictDriver {
  public:
    explicit RecordingDriver(platform::SimOptions options) : sim(std::move(options)) {}
    std::uint32_t SendCommand(std::uint32_t deviceId, std::uint32_t command, std::uint32_t flags,
                              platform::MciBlock* block) override;
    // Commands after the n-th one.
    std::vector<std::string> CommandsSince(size_t n = 0) const;

    platform::SimDriver sim;
    std::vector<std::string> commands;
};

// Short names of the driver commands as RecordingDriver writes them.
std::string DriverCommandName(std::uint32_t command);

}  // namespace testing_support
