/*
 * Simulates the driver behind the MCI commands. SendCommand takes the lock, lets Execute change
 * the state and pick the result, then has Trace write both down. A client must open the device
 * before other commands work and activate it with a window before PostEvent has somewhere to send
 * events. Plug changes the connected rows that later queries read, and the same mutex guards these
 * rows, the lamp and the window against calls from other threads.
 */
#include "platform/sim/sim_driver.h"

#include "platform/dialog.h"
#include "platform/status_board.h"

namespace platform {

namespace {

const char* CommandName(std::uint32_t command) {
    switch (command) {
        case MCI_OPEN:
            return "MCI_OPEN";
        case MCI_CLOSE:
            return "MCI_CLOSE";
        case MCI_DICT_ACTIVATE:
            return "MCI_DICT_ACTIVATE";
        case MCI_DICT_DEACTIVATE:
            return "MCI_DICT_DEACTIVATE";
        case MCI_DICT_SET_LED:
            return "MCI_DICT_SET_LED";
        case MCI_DICT_QUERY_DEVICE:
            return "MCI_DICT_QUERY_DEVICE";
        case MCI_DICT_DIRECT_MODE:
            return "MCI_DICT_DIRECT_MODE";
        default:
            return "MCI_UNKNOWN";
    }
}


}  // namespace

const char* LampName(std::uint32_t state) {
    switch (state) {
        case LED_OFF:
            return "LED_OFF";
        case LED_INS:
            return "LED_INS";
        case LED_REC:
            return "LED_REC";
        case LED_INS_BLINK:
            return "LED_INS_BLINK";
        case LED_REC_BLINK:
            return "LED_REC_BLINK";
        case LED_CMD:
            return "LED_CMD";
        case LED_CMD_BLINK:
            return "LED_CMD_BLINK";
        default:
            return "none";
    }
}

SimDriver::SimDriver(SimOptions options) : options_(std::move(options)) {
    // The trace is appended to, so earlier runs stay in the file, and "e" keeps the descriptor out
    // of programs started later. If the file cannot be opened, trace_ stays null and the driver
    // runs without a trace.
    if (!options_.tracePath.empty()) trace_ = std::fopen(options_.tracePath.c_str(), "ae");
    Status().SetDevicePresent(!options_.connectedRows.empty());
}

SimDriver::~SimDriver() {
    if (trace_ != nullptr) std::fclose(trace_);
}

std::uint32_t SimDriver::SendCommand(std::uint32_t deviceId, std::uint32_t command,
                                     std::uint32_t flags, MciBlock* block) {
    // Held over both steps, so the trace lines stand in the order in which the commands took
    // effect.
    std::lock_guard lock(mutex_);
    std::uint32_t result = Execute(deviceId, command, flags, block);
    Trace(deviceId, command, flags, block, result);
    return result;
}

std::uint32_t SimDriver::Execute(std::uint32_t deviceId, std::uint32_t command, std::uint32_t flags,
                                 MciBlock* block) {
    // Open comes before the device id check because the caller gets its id only from this command.
    // An injected open error wins over the check of the block, and leaves the device closed.
    if (command == MCI_OPEN) {
        if (options_.openError != 0) return options_.openError;
        if (block == nullptr || block->deviceType == nullptr ||
            std::string(block->deviceType) != "DictCtrl")
            return MCIERR_INVALID_DEVICE_ID;
        open_ = true;
        block->deviceId = kDeviceId;
        return 0;
    }
    // After MCI_CLOSE every command but another open ends here, even with the right id.
    if (!open_ || deviceId != kDeviceId) return MCIERR_INVALID_DEVICE_ID;
    switch (command) {
        case MCI_CLOSE:
            open_ = false;
            window_ = nullptr;
            return 0;
        case MCI_DICT_ACTIVATE:
            if (options_.activateError != 0) return options_.activateError;
            // The block's callback field carries the Dialog pointer as an integer. Activating
            // without a block, or with a zero callback, succeeds but leaves no window, so
            // PostEvent then reports that the device is not active.
            window_ = block != nullptr ? reinterpret_cast<Dialog*>(block->callback) : nullptr;
            return 0;
        case MCI_DICT_DEACTIVATE:
            window_ = nullptr;
            return 0;
        case MCI_DICT_SET_LED:
            // Without the state flag the block's value is not taken as a lamp state, and the lamp
            // keeps its last one.
            if (block == nullptr || (flags & MCI_DICT_LED_STATE) == 0)
                return MCIERR_UNRECOGNIZED_COMMAND;
            lamp_ = block->value;
            return 0;
        case MCI_DICT_QUERY_DEVICE:
            return Query(flags, block);
        case MCI_DICT_DIRECT_MODE:
            // The flags must equal the "on" word exactly to get the injected result; any other
            // flags succeed.
            return flags == MCI_DICT_DIRECT_MODE_ON ? options_.directModeResult : 0;
        default:
            return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

// The flags of the query command are the query word. Several rows may share a word, and one
// connected row among them is enough: with words {5, 9, 5} and only row 2 connected, 5 gives 1 and
// 9 gives 0. An unknown word also gives 0 and still succeeds. Connected row numbers past the end
// of queryWords match nothing.
std::uint32_t SimDriver::Query(std::uint32_t queryWord, MciBlock* block) const {
    if (options_.queryResult != 0) return options_.queryResult;
    std::uint32_t connected = 0;
    for (size_t row = 0; row < options_.queryWords.size(); ++row) {
        if (options_.queryWords[row] == queryWord &&
            options_.connectedRows.count(static_cast<int>(row)) != 0)
            connected = 1;
    }
    if (block != nullptr) block->value = connected;
    return 0;
}

// Runs after Execute, so the block is shown as the command left it: an open shows the id just
// given, and a successful query shows its answer. The caller holds the lock.
void SimDriver::Trace(std::uint32_t deviceId, std::uint32_t command, std::uint32_t flags,
                      const MciBlock* block, std::uint32_t result) {
    if (trace_ == nullptr) return;
    std::fprintf(trace_, "%s id=%u flags=0x%08X", CommandName(command), deviceId, flags);
    if (block != nullptr) {
        if (command == MCI_OPEN) {
            std::fprintf(trace_, " type=%s device=%u", block->deviceType ? block->deviceType : "",
                         block->deviceId);
        } else if (command == MCI_DICT_ACTIVATE) {
            std::fprintf(trace_, " window=%s", block->callback != 0 ? "set" : "none");
        } else {
            std::fprintf(trace_, " block={0,%u}", block->value);
        }
    }
    std::fprintf(trace_, " result=%u\n", result);
    // Flushed per command, so the file can be followed while the program runs and keeps its last
    // line after a crash.
    std::fflush(trace_);
}

bool SimDriver::PostEvent(std::uint16_t source, std::uint16_t code, std::string* error) {
    // A simulated device loses no event: it waits while the window's queue is full, as fast as
    // the window takes events. Not under the lock, which the UI thread needs to make room.
    Dialog* window = nullptr;
    {
        // The inner scope releases the lock before the post below, which may wait.
        std::lock_guard lock(mutex_);
        window = window_;
    }
    if (window == nullptr) {
        if (error) *error = "the simulated device is not active";
        return false;
    }
    if (!window->PostMessageWaiting(WM_DICT_NOTIFY, 0, DictNotifyParam(source, code))) {
        if (error) *error = window->IsDestroyed() ? "the window is closing" : "the queue is full";
        return false;
    }
    return true;
}

bool SimDriver::Plug(int row, bool connected, std::string* error) {
    // This check needs no lock, as queryWords does not change after construction; connectedRows
    // does.
    if (row < 0 || row >= static_cast<int>(options_.queryWords.size())) {
        if (error) *error = "no model row " + std::to_string(row);
        return false;
    }
    std::lock_guard lock(mutex_);
    // Plugging a connected row again, or unplugging one that is not connected, changes nothing and
    // still succeeds.
    if (connected) {
        options_.connectedRows.insert(row);
    } else {
        options_.connectedRows.erase(row);
    }
    // Done under the lock, so that two threads plugging at once cannot leave the status board with
    // the older state. The device counts as present while at least one row is connected.
    Status().SetDevicePresent(!options_.connectedRows.empty());
    return true;
}

// Returns a copy, which the caller can walk without the lock while other threads plug models.
std::set<int> SimDriver::ConnectedRows() const {
    std::lock_guard lock(mutex_);
    return options_.connectedRows;
}

std::uint32_t SimDriver::Lamp() const {
    std::lock_guard lock(mutex_);
    return lamp_;
}

}  // namespace platform
