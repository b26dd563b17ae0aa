#include "in_process.h"

#include <cstdio>
#include <functional>

#include "app/vantrel_dlg.h"
#include "device/model_table.h"
#include "link/server.h"
#include "platform/headless/headless_shell.h"

namespace bench {

std::uint32_t TimedDriver::SendCommand(std::uint32_t deviceId, std::uint32_t command,
                                       std::uint32_t flags, platform::MciBlock* block) {
    // The simulation acts before the clock is read and outside the lock, so a stamp marks a lamp
    // command already carried out.
    std::uint32_t result = sim.SendCommand(deviceId, command, flags, block);
    if (command == platform::MCI_DICT_SET_LED && block != nullptr) {
        Clock::time_point at = Clock::now();
        std::lock_guard lock(mutex_);
        lamps_.push_back({block->value, at});
        changed_.notify_all();
    }
    return result;
}

std::size_t TimedDriver::WaitForLamps(std::size_t count, std::chrono::milliseconds quiet) {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::size_t seen = lamps_.size();
        if (seen >= count) return seen;
        // Each new lamp starts the quiet time afresh: with 3 of 5 seen and 200 ms of quiet, a
        // fourth after 150 ms allows another 200 ms.
        if (!changed_.wait_for(lock, quiet, [&] { return lamps_.size() != seen; }))
            return lamps_.size();
    }
}

std::size_t TimedDriver::LampCount() {
    std::lock_guard lock(mutex_);
    return lamps_.size();
}

StampedLamp TimedDriver::Lamp(std::size_t index) {
    std::lock_guard lock(mutex_);
    // Throws out_of_range for a lamp not yet stamped, so wait for index + 1 lamps first.
    return lamps_.at(index);
}

namespace {

platform::SimOptions ConnectedModel() {
    platform::SimOptions options;
    for (const DeviceModel& model : ModelTable()) options.queryWords.push_back(model.queryWord);
    return options;
}

// The program's main window, which says when its start-up steps have run.
class AnnouncingWindow final : public CVantrelDlg {
  public:
    AnnouncingWindow(platform::Shell& shell, DlgServices services,
                     std::function<void(bool)> announce)
        : CVantrelDlg(shell, std::move(services)), announce_(std::move(announce)) {}
    bool OnInitDialog() override {
        bool started = CVantrelDlg::OnInitDialog();
        // A failed start is announced too, so Start learns of it at once.
        announce_(started);
        return started;
    }

  private:
    std::function<void(bool)> announce_;
};

}  // namespace

InProcessTellgate::InProcessTellgate(MakeKeys makeKeys, platform::DictDriver* driver)
    : driver_(ConnectedModel()), makeKeys_(std::move(makeKeys)), other_(driver) {}

bool InProcessTellgate::Start() {
    ui_ = std::thread([this] { RunUiThread(); });
    std::unique_lock lock(mutex_);
    // ended_ covers a thread that finishes without an announcement, which would otherwise leave
    // this wait hanging.
    changed_.wait(lock, [&] { return started_ || ended_; });
    // The window is given port 0, so the system picks the number and it is known only after
    // start-up.
    port_ = ServerPort();
    return started_ && port_ != 0;
}

// As the program runs its window: made, run and destroyed on this thread, and gone only once the
// server thread has ended.
void InProcessTellgate::RunUiThread() {
    std::FILE* devNull = std::fopen("/dev/null", "w");
    {
        NoKeys none;
        platform::HeadlessShell shell(devNull, devNull);
        // Made after the shell and gone before it, since it may watch descriptors in its loop.
        std::unique_ptr<platform::KeyInjector> made = makeKeys_ ? makeKeys_(shell) : nullptr;
        platform::KeyInjector& keys = made ? *made : none;
        platform::DictDriver& driver = other_ != nullptr ? *other_ : driver_;
        DlgServices services{driver, keys, "127.0.0.1", 0, "", {}};
        AnnouncingWindow window(shell, services, [this, &window](bool started) {
            std::lock_guard lock(mutex_);
            window_ = &window;
            started_ = started;
            changed_.notify_all();
        });
        platform::SetMainWindow(&window);
        window.DoModal();
        {
            std::lock_guard lock(mutex_);
            window_ = nullptr;
        }
        JoinServer();
        platform::SetMainWindow(nullptr);
    }
    std::fclose(devNull);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

InProcessTellgate::~InProcessTellgate() {
    {
        std::lock_guard lock(mutex_);
        if (window_ != nullptr) window_->PostMessage(WM_CLOSE, 0, 0);
    }
    if (ui_.joinable()) ui_.join();
}

}  // namespace bench
