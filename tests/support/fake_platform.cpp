/*
 * Lets a test drive a dialog by hand and read back what was sent to the driver. Wake counts under
 * a mutex, so it may come from another thread; WaitForWake takes that count, and RunLoop
 * alternates such waits with DispatchPending until quit_ is set. RecordingDriver passes each
 * command to the simulator before it notes it as text.
 */
#include "support/fake_platform.h"

#include <chrono>
#include <cstdio>

namespace testing_support {

void ManualShell::RunLoop(platform::Dialog& dialog) {
    // A QuitLoop that came before the loop began is forgotten here.
    quit_ = false;
    while (!quit_) {
        // The result is ignored: after 30 s without a wake the queue is dispatched all the same.
        WaitForWake();
        dialog.DispatchPending();
    }
}

void ManualShell::Wake() {
    std::lock_guard lock(mutex_);
    ++wakes_;
    woken_.notify_all();
}

bool ManualShell::WaitForWake(int milliseconds) {
    std::unique_lock lock(mutex_);
    bool woke =
        woken_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return wakes_ > 0; });
    // Wakes collapse: three Wake calls let one wait through, and the next one blocks again.
    wakes_ = 0;
    return woke;
}

std::string DriverCommandName(std::uint32_t command) {
    switch (command) {
        case platform::MCI_OPEN:
            return "OPEN";
        case platform::MCI_CLOSE:
            return "CLOSE";
        case platform::MCI_DICT_ACTIVATE:
            return "ACTIVATE";
        case platform::MCI_DICT_DEACTIVATE:
            return "DEACTIVATE";
        case platform::MCI_DICT_SET_LED:
            return "SET_LED";
        case platform::MCI_DICT_QUERY_DEVICE:
            return "QUERY";
        case platform::MCI_DICT_DIRECT_MODE:
            return "DIRECT_MODE";
        default:
            return "UNKNOWN";
    }
}

std::uint32_t RecordingDriver::SendCommand(std::uint32_t deviceId, std::uint32_t command,
                                           std::uint32_t flags, platform::MciBlock* block) {
    std::uint32_t result = sim.SendCommand(deviceId, command, flags, block);
    char line[96];
    std::snprintf(line, sizeof line, "%s 0x%X %s", DriverCommandName(command).c_str(), flags,
                  block ? std::to_string(block->value).c_str() : "-");
    commands.push_back(line);
    return result;
}

std::vector<std::string> RecordingDriver::CommandsSince(size_t n) const {
    // The clamp makes an n past the end give an empty list instead of an iterator out of range.
    return {commands.begin() + static_cast<long>(std::min(n, commands.size())), commands.end()};
}

}  // namespace testing_support
