/*
 * Makes the calling thread really sleep, through one object without state that all callers of
 * SystemClock share.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {
class SleepingClock final : public Clock {
  public:
    void Sleep(unsigned milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};
}  // namespace

Clock& SystemClock() {
    static SleepingClock clock;
    return clock;
}

}  // namespace platform
