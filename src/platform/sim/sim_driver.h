// The simulated dictation driver: answers the seven driver commands like the real one, from a set
// of connected models and injected failures, posts device events to the activated window, and can
// trace every command to a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dict_driver.h"

namespace platform {

struct SimOptions {
    std::set<int> connectedRows{7};
    std::uint32_t openError = 0;
    std::uint32_t activateError = 0;
    std::uint32_t queryResult = 0;       // non-zero: every model query fails with it
    std::uint32_t directModeResult = 0;  // the result of direct mode on
    std::string tracePath;               // empty: no trace
    // The query word of each model row, in row order; a query names a row by its word.
    std::vector<std::uint32_t> queryWords;
};

class SimDriver final : public DictDriver {
  public:
    explicit SimDriver(SimOptions options);
    ~SimDriver() override;

    std::uint32_t SendCommand(std::uint32_t deviceId, std::uint32_t command, std::uint32_t flags,
                              MciBlock* block) override;

    // For the control channel, from any thread. Each returns false with a reason when it cannot.
    bool PostEvent(std::uint16_t source, std::uint16_t code, std::string* error);
    bool Plug(int row, bool connected, std::string* error);
    // The model rows connected now.
    std::set<int> ConnectedRows() const;
    // The lamp state last set (0 before any).
    std::uint32_t Lamp() const;

    static constexpr std::uint32_t kDeviceId = 1;

  private:
    std::uint32_t Execute(std::uint32_t deviceId, std::uint32_t command, std::uint32_t flags,
                          MciBlock* block);
    std::uint32_t Query(std::uint32_t queryWord, MciBlock* block) const;
    void Trace(std::uint32_t deviceId, std::uint32_t command, std::uint32_t flags,
               const MciBlock* block, std::uint32_t result);

    SimOptions options_;
    mutable std::mutex mutex_;
    bool open_ = false;
    Dialog* window_ = nullptr;  // the activated window, or none
    std::uint32_t lamp_ = 0;
    std::FILE* trace_ = nullptr;
};

// The name of a lamp state (LED_REC), or "none" for one the driver does not know.
const char* LampName(std::uint32_t state);

}  // namespace platform
