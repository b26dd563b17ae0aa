// The dictation driver for real devices on Linux: the seven driver commands answered from the
// devices present that a profile describes, their buttons read on the UI thread's loop and posted
// to the activated window, their lamps set from the profiles. What to open, hold and announce is
// the device table's to say (device_table.h); the driver carries it out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/core/timer_fd.h"
#include "platform/dict_driver.h"
#include "platform/linux/devices/node_watch.h"
#include "platform/linux/driver/device_table.h"
#include "platform/linux/driver/device_writer.h"
#include "platform/linux/driver/node_retry.h"
#include "platform/linux/driver/node_source.h"
#include "platform/linux/driver/protocol_hook.h"
#include "platform/linux/profiles/profile.h"
#include "platform/linux/profiles/profile_library.h"
#include "platform/linux/profiles/profile_watch.h"

namespace platform {

class Shell;

struct LinuxDriverOptions {
    std::vector<std::uint32_t> queryWords;  // the query word of each model row, in row order
    std::vector<std::string> profileFolders;
    std::function<void(const std::string&)> log;  // a line for the message log (UI thread)
    // What finds the devices and opens their nodes; empty: udev and /dev.
    std::function<std::unique_ptr<NodeWatch>(std::string* error)> createWatch;
    NodeOpener openNode;
    // When a node that could not be opened is tried again, counted from the failure (besides
    // udev's change events and changes of its permissions); unset: a few times in 3 seconds.
    std::optional<std::vector<std::chrono::milliseconds>> retryDelays;
    // How long a protocol hook waits for the device's answers (a model query), in all.
    std::chrono::milliseconds protocolWait{3000};
    // How long the close waits, in all, for the lamps' last writes; a device that hangs past it
    // is left to its writer.
    std::chrono::milliseconds shutdownWait{1000};
};

class LinuxDriver final : public DictDriver {
  public:
    explicit LinuxDriver(LinuxDriverOptions options);
    ~LinuxDriver() override;

    // Every command runs on the UI thread, as every device read does.
    std::uint32_t SendCommand(std::uint32_t deviceId, std::uint32_t command, std::uint32_t flags,
                              MciBlock* block) override;

    // Reads the profile folders again and reads each device present that a changed profile
    // concerns anew; a bad file is logged and its last good profile stays. Called by itself
    // whenever the folders change.
    void ReloadProfiles();

    // Whether a device that a profile describes is present and open; `onChange` hears each change.
    bool AnyDevicePresent() const;
    void OnPresenceChange(std::function<void(bool present)> onChange);

    static constexpr std::uint32_t kDeviceId = 1;

  private:
    // An open node as the driver reads it.
    struct OpenNode {
        std::unique_ptr<NodeSource> source;
        std::unique_ptr<ButtonTracker> tracker;
    };
    // What the driver keeps for a device while it is read with a profile.
    struct DeviceIo {
        std::unique_ptr<TimerFd> blink;  // while Tellgate blinks a lamp for the device
        bool blinkLit = false;
        std::unique_ptr<DeviceWriter> writer;  // made with the first write
        // While a protocol hook waits for the device's answers (linux_driver_protocol.cpp).
        struct Protocol {
            std::unique_ptr<ProtocolHook> hook;
            std::string syspath;  // the raw node it talks through
            std::shared_ptr<NodeOutput> output;
            TimerFd timer;  // when to give up on the answers
        };
        std::unique_ptr<Protocol> protocol;
    };

    std::uint32_t Open(MciBlock* block);
    std::uint32_t Activate(MciBlock* block);
    void Deactivate();
    void Close();
    std::uint32_t Query(std::uint32_t queryWord, MciBlock* block) const;
    std::uint32_t DirectMode(std::uint32_t flags);

    // Profiles (linux_driver_profiles.cpp).
    void LoadProfiles();

    // The device table's actions carried out, nodes opened, read and closed
    // (linux_driver_nodes.cpp).
    void Do(DeviceTable::Actions actions);
    DeviceTable::Actions Carry(const DeviceAction& action);
    DeviceTable::Actions OpenNodeOf(const DeviceAction& action);
    void CloseNode(const std::string& syspath);
    void ReadChanges();
    void RemoveNode(const std::string& syspath);
    void RetryDue();
    void ReadNode(std::string syspath);  // by value: the callback holding it may go
    void Watch(const std::string& syspath, const OpenNode& node);
    void Unwatch(const OpenNode& node);
    void Post(const std::vector<DeviceEvent>& events);

    // Lamps (linux_driver_lamps.cpp).
    void ShowLamp(const std::string& key);
    // Hands the write to the device's writer, for the open nodes of that profile that carry its
    // kind, under `writeKey` (see DeviceWriter::Put); false when no such node is open.
    bool WriteToDevice(const std::string& key, const Profile& profile, const std::string& writeKey,
                       const DeviceWrite& write);
    void StopWriters();
    void StartBlinking(const std::string& key, DeviceIo& io, unsigned halfPeriodMs);
    void StopBlinking(DeviceIo& io);
    void OnBlink(std::string key);

    // Protocol hooks (linux_driver_protocol.cpp).
    // Runs the protocol of the node's profile on it; false when it cannot run.
    bool StartProtocol(const std::string& key, const std::string& syspath);
    bool OnProtocolReport(const std::string& key, std::span<const std::uint8_t> report);
    void OnProtocolTimeout(std::string key);
    // Ends the protocol, telling the table what it learned.
    void FinishProtocol(const std::string& key);
    // Ends it without a word (its device is read anew, or no more).
    void DropProtocol(DeviceIo& io);
    void WatchProtocol(const std::string& key, const DeviceIo& io);
    void Send(DeviceIo& io, const std::vector<DeviceWrite>& writes);

    void Log(const std::string& line) const;

    LinuxDriverOptions options_;
    ProfileLibrary library_;
    DeviceTable table_;
    std::unique_ptr<ProfileWatch> profileWatch_;  // while open
    std::unique_ptr<NodeWatch> watch_;
    std::unique_ptr<NodeRetry> retry_;       // while open
    std::map<std::string, OpenNode> nodes_;  // the open nodes, by syspath
    std::map<std::string, DeviceIo> io_;     // by device key
    bool open_ = false;
    Dialog* window_ = nullptr;
    Shell* shell_ = nullptr;
    std::uint32_t lamp_ = 0;  // the lamp state last set; 0 before any
    std::function<void(bool)> onPresenceChange_;
};

}  // namespace platform
