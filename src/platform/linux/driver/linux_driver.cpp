/*
 * Turns the driver commands into calls on the device table and keeps the open session around them.
 * Open loads the profiles, starts the device watch and feeds the nodes already present to the
 * table, whose actions Do carries out. Activate then registers the descriptors with a window's
 * loop, and Deactivate takes them off again. Close undoes all of it, so the next Open starts
 * afresh. Commands other than MCI_OPEN need an open driver and its device id.
 */
#include "platform/linux/driver/linux_driver.h"

#include <algorithm>

#include "platform/dialog.h"
#include "platform/shell.h"

namespace platform {

LinuxDriver::LinuxDriver(LinuxDriverOptions options)
    : options_(std::move(options)),
      table_([this](const DeviceNode& node) { return library_.Matching(node); }) {
    // Only unset options get a default: a retry list that is set but empty stays empty.
    if (!options_.createWatch) options_.createWatch = CreateUdevWatch;
    if (!options_.openNode) options_.openNode = SystemNodeOpener();
    if (!options_.retryDelays) {
        using std::chrono::milliseconds;
        // Each delay counts from the failure, not from the try before, so the last try comes after
        // 3 s and not after the sum of 6.7 s.
        options_.retryDelays = {milliseconds(200), milliseconds(500), milliseconds(1000),
                                milliseconds(2000), milliseconds(3000)};
    }
}

LinuxDriver::~LinuxDriver() {
    Close();
    // Destroying a writer marks it stopped, and JoinStoppedWriters joins only stopped ones, so
    // this has to come first.
    io_.clear();  // every writer stopped
    JoinStoppedWriters();
}

std::uint32_t LinuxDriver::SendCommand(std::uint32_t deviceId, std::uint32_t command,
                                       std::uint32_t flags, MciBlock* block) {
    if (command == MCI_OPEN) return Open(block);
    if (!open_ || deviceId != kDeviceId) return MCIERR_INVALID_DEVICE_ID;
    switch (command) {
        case MCI_CLOSE:
            Close();
            return 0;
        case MCI_DICT_ACTIVATE:
            return Activate(block);
        case MCI_DICT_DEACTIVATE:
            Deactivate();
            return 0;
        case MCI_DICT_SET_LED:
            if (block == nullptr || (flags & MCI_DICT_LED_STATE) == 0) {
                return MCIERR_UNRECOGNIZED_COMMAND;
            }
            // Stored before the loop because ShowLamp is given only the device key.
            lamp_ = block->value;
            for (const auto& [key, device] : table_.Devices()) ShowLamp(key);
            return 0;
        case MCI_DICT_QUERY_DEVICE:
            return Query(flags, block);
        case MCI_DICT_DIRECT_MODE:
            return DirectMode(flags);
        default:
            return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

std::uint32_t LinuxDriver::Open(MciBlock* block) {
    if (block == nullptr || block->deviceType == nullptr ||
        std::string(block->deviceType) != "DictCtrl") {
        return MCIERR_INVALID_DEVICE_ID;
    }
    if (open_) Close();
    LoadProfiles();
    std::string error;
    watch_ = options_.createWatch(&error);
    if (!watch_) {
        Log("Devices cannot be found: " + error);
        // Close does nothing while open_ is false, so the loaded profiles are dropped here.
        library_.Clear();
        profileWatch_.reset();
        return MCIERR_PSPCTRL_NOT_INSTALLED;
    }
    open_ = true;
    retry_ = std::make_unique<NodeRetry>(*options_.retryDelays);
    // No window is active at this point; Activate registers the nodes opened here with its loop.
    for (const DeviceNode& node : watch_->Present()) Do(table_.Added(node));
    block->deviceId = kDeviceId;
    return 0;
}

std::uint32_t LinuxDriver::Activate(MciBlock* block) {
    Dialog* window = block != nullptr ? reinterpret_cast<Dialog*>(block->callback) : nullptr;
    if (window == nullptr) return MCIERR_UNRECOGNIZED_COMMAND;
    // A call without a window has returned by now and leaves the earlier activation in place; a
    // valid one moves every descriptor to the new loop.
    Deactivate();
    shell_ = &window->GetShell();
    if (!shell_->WatchDescriptor(watch_->Fd(), [this] { ReadChanges(); })) {
        Log("This window's loop cannot watch descriptors, so no device can be read");
        shell_ = nullptr;
        return MCIERR_PSPCTRL_NOT_INSTALLED;
    }
    window_ = window;
    for (int fd : retry_->Fds()) shell_->WatchDescriptor(fd, [this] { RetryDue(); });
    for (int fd : profileWatch_->Fds()) {
        shell_->WatchDescriptor(fd, [this] {
            if (profileWatch_->Settled()) ReloadProfiles();
        });
    }
    for (const auto& [syspath, node] : nodes_) Watch(syspath, node);
    for (const auto& [key, io] : io_) {
        // The callback owns a copy of the key, so it does not depend on the map entry staying
        // alive.
        if (io.blink) shell_->WatchDescriptor(io.blink->Fd(), [this, key = key] { OnBlink(key); });
        WatchProtocol(key, io);
    }
    return 0;
}

// Uses watch_, retry_ and profileWatch_ unchecked: a set shell_ implies an open driver, so Close
// must call this before it resets them.
void LinuxDriver::Deactivate() {
    if (shell_ == nullptr) return;
    shell_->UnwatchDescriptor(watch_->Fd());
    for (int fd : retry_->Fds()) shell_->UnwatchDescriptor(fd);
    for (int fd : profileWatch_->Fds()) shell_->UnwatchDescriptor(fd);
    for (const auto& [syspath, node] : nodes_) Unwatch(node);
    for (const auto& [key, io] : io_) {
        if (io.blink) shell_->UnwatchDescriptor(io.blink->Fd());
        if (io.protocol) shell_->UnwatchDescriptor(io.protocol->timer.Fd());
    }
    shell_ = nullptr;
    window_ = nullptr;
}

void LinuxDriver::Close() {
    if (!open_) return;
    Deactivate();
    for (auto& [key, io] : io_) StopBlinking(io);
    // Must precede io_.clear(): destroying a writer that is still running stops it without
    // draining, and its waiting writes would be lost.
    StopWriters();
    io_.clear();
    nodes_.clear();
    Do(table_.Clear());
    table_.SetProfiles({});
    retry_.reset();
    watch_.reset();
    profileWatch_.reset();
    library_.Clear();
    lamp_ = 0;
    open_ = false;
}

std::uint32_t LinuxDriver::Query(std::uint32_t queryWord, MciBlock* block) const {
    std::uint32_t connected = 0;
    for (const auto& [key, device] : table_.Devices()) {
        if (!device.present) continue;
        for (const DeviceTable::Node& node : device.nodes) {
            const std::optional<int>& row = node.profile ? node.profile->modelRow : std::nullopt;
            // The row indexes queryWords: with words {10, 20}, row 1 answers only to 20 and row 2
            // to nothing. A negative row turns into a huge index in the cast and fails the range
            // check too.
            if (row && static_cast<std::size_t>(*row) < options_.queryWords.size() &&
                options_.queryWords[*row] == queryWord && DeviceTable::Reads(node)) {
                connected = 1;
            }
        }
    }
    // No match is not an error; the caller tells by the value, 0 or 1.
    if (block != nullptr) block->value = connected;
    return 0;
}

std::uint32_t LinuxDriver::DirectMode(std::uint32_t flags) {
    bool on = flags == MCI_DICT_DIRECT_MODE_ON;
    std::uint32_t result = 0;
    for (const auto& [key, device] : table_.Devices()) {
        for (const Profile* profile : DeviceTable::ProfilesOf(device)) {
            const std::optional<DeviceWrite>& write =
                on ? profile->directModeOn : profile->directModeOff;
            // A failure does not end the loop, so the remaining devices still get their write.
            // Success means the write was handed to the writer, not that the device took it.
            if (write && !WriteToDevice(key, *profile, "direct mode", *write)) {
                result = MCIERR_PSPCTRL_SET_DIRECT_MODE;
            }
        }
    }
    // Failures count only when switching on; switching off always reports success.
    return on ? result : 0;
}

bool LinuxDriver::AnyDevicePresent() const { return table_.AnyPresent(); }

void LinuxDriver::OnPresenceChange(std::function<void(bool)> onChange) {
    // Replaces any earlier callback and does not report the current state; AnyDevicePresent gives
    // that.
    onPresenceChange_ = std::move(onChange);
}

void LinuxDriver::Log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

}  // namespace platform
