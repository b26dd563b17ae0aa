// The small parts of talking to the portal over sd-bus: the a{sv} options we send and the
// results we read back.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

#include "platform/core/timer_fd.h"

namespace platform {

class Shell;

// An option's value: the portal's options we use are strings, object paths or numbers.
struct ObjectPath {
    std::string path;
};
using OptionValue = std::variant<std::string, ObjectPath, std::uint32_t>;
using Options = std::map<std::string, OptionValue>;

// Appends `options` to `message` as an a{sv}; a negative errno on failure.
int AppendOptions(sd_bus_message* message, const Options& options);

// Reads an a{sv} from `message`, keeping its string, object path and uint32 values (others are
// skipped); a negative errno on failure.
int ReadOptions(sd_bus_message* message, Options* options);

// The value kept under `key` as text ("" when absent or not text) or number (`fallback`).
std::string TextOption(const Options& options, const std::string& key);
std::uint32_t NumberOption(const Options& options, const std::string& key, std::uint32_t fallback);

// What a reply that is an error says: "org.freedesktop.DBus.Error.ServiceUnknown: ...".
std::string ErrorText(const sd_bus_error* error);

// The session bus at `address` (empty: the user's, as sd-bus finds it), connected; nullptr with
// *error when there is none or it cannot be reached.
sd_bus* OpenSessionBus(const std::string& address, std::string* error);
// Whether the bus has `service` running or can start it; false with *error.
bool PortalThere(sd_bus* bus, const char* service, std::string* error);

// A timer in the loop for what a bus connection waits on: the calls whose answers sd-bus gives up
// on at their bound (it does so only when processed then), and a deadline of the caller's own.
class BusTimer {
  public:
    using Clock = std::chrono::steady_clock;

    // Watches its timer in `loop`, which calls `onDue` once it fires.
    BusTimer(Shell& loop, std::function<void()> onDue);
    ~BusTimer();
    BusTimer(const BusTimer&) = delete;
    BusTimer& operator=(const BusTimer&) = delete;

    // Sets it for the sooner of the bus's next bound and `deadline` (Clock::time_point::max():
    // none); stopped when there is neither.
    void Arm(sd_bus* bus, Clock::time_point deadline);

  private:
    Shell& loop_;
    TimerFd timer_;
    bool watching_ = false;
};

}  // namespace platform
