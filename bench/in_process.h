// Tellgate's own window logic in this process: the main window on a headless shell (log to
// /dev/null) on a UI thread of its own, the simulated driver behind a wrapper that stamps every
// lamp command, and the real client link on a free loopback port.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net.h"
#include "platform/dict_driver.h"
#include "platform/key_injector.h"
#include "platform/shell.h"
#include "platform/sim/sim_driver.h"

class CVantrelDlg;

namespace bench {

struct StampedLamp {
    std::uint32_t state;
    Clock::time_point at;
};

// The simulated driver, with the time of each MCI_DICT_SET_LED.
class TimedDriver final : public platform::DictDriver {
  public:
    explicit TimedDriver(platform::SimOptions options) : sim(std::move(options)) {}
    std::uint32_t SendCommand(std::uint32_t deviceId, std::uint32_t command, std::uint32_t flags,
                              platform::MciBlock* block) override;
    // Waits until at least `count` lamp commands came, or none came for `quiet`; the number then.
    std::size_t WaitForLamps(std::size_t count, std::chrono::milliseconds quiet);
    std::size_t LampCount();
    StampedLamp Lamp(std::size_t index);

    platform::SimDriver sim;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<StampedLamp> lamps_;
};

class NoKeys final : public platform::KeyInjector {
  public:
    bool Inject(std::uint16_t, bool) override { return true; }
};

// Makes the injector that types the shortcuts, on the UI thread that uses it, with the shell whose
// loop reads its descriptors (a compositor's, a bus's).
using MakeKeys = std::function<std::unique_ptr<platform::KeyInjector>(platform::Shell& loop)>;

class InProcessTellgate {
  public:
    // Types nothing unless `makeKeys` is given; the simulated driver behind the lamp stamps, unless
    // `driver` is given instead.
    explicit InProcessTellgate(MakeKeys makeKeys = nullptr, platform::DictDriver* driver = nullptr);
    // Closes the window the ordinary way and waits for both threads.
    ~InProcessTellgate();
    // Runs the start-up steps on the UI thread; false when the link did not come up.
    bool Start();
    std::uint16_t Port() const { return port_; }
    TimedDriver& Driver() { return driver_; }

  private:
    void RunUiThread();

    TimedDriver driver_;
    MakeKeys makeKeys_;
    platform::DictDriver* other_ = nullptr;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    CVantrelDlg* window_ = nullptr;  // while it runs
    bool started_ = false;
    bool ended_ = false;
    std::thread ui_;
};

}  // namespace bench
