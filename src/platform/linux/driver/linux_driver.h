// The dictation driver for real devices on Linux: the seven driver commands answered from the
// devices present that a profile describes, their buttons read on the UI thread's loop and posted
// to the activated window, their lamps set from the profiles.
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

#include "platform/dict_driver.h"
#include "platform/linux/devices/node_watch.h"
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
    struct Node {
        DeviceNode info;
        // Its own profile, which may differ from its device's other nodes'; HeldOnly() for an
        // event node that no profile reads, held so that its keys reach no other program.
        const Profile* profile = nullptr;
        std::unique_ptr<NodeSource> source;  // null when it could not be opened
        std::unique_ptr<ButtonTracker> tracker;
    };
    struct Device {
        std::string name;
        std::uint16_t vendor = 0, product = 0;
        std::string profileName;  // the profile it was announced with
        std::vector<Node> nodes;
        int blinkFd = -1;  // a timerfd while Tellgate blinks a lamp for the device
        bool blinkLit = false;
        std::unique_ptr<DeviceWriter> writer;  // made with the first write
        // While a protocol hook waits for the device's answers (linux_driver_protocol.cpp).
        struct Protocol {
            ~Protocol();
            std::unique_ptr<ProtocolHook> hook;
            std::string syspath;  // the raw node it talks through
            std::shared_ptr<NodeOutput> output;
            int timerFd = -1;  // when to give up on the answers
        };
        std::unique_ptr<Protocol> protocol;
        bool asked = false;      // its hook has run, or runs
        bool announced = false;  // "Device added" is said, once its model is known or not
    };

    std::uint32_t Open(MciBlock* block);
    std::uint32_t Activate(MciBlock* block);
    void Deactivate();
    void Close();
    std::uint32_t Query(std::uint32_t queryWord, MciBlock* block) const;
    std::uint32_t DirectMode(std::uint32_t flags);

    // Profiles (linux_driver_profiles.cpp).
    void LoadProfiles();
    void ReadAnew(const std::set<std::string>& deviceKeys);

    // Devices coming and going, and their nodes read (linux_driver_devices.cpp).
    void ReadChanges();
    void AddNode(const DeviceNode& info);
    // The node of the device that info names; null when the device has none such.
    static Node* Find(Device& device, const DeviceNode& info);
    void RemoveNode(const std::string& syspath);
    void DropNode(Device& device, std::size_t index);
    void Watch(Node& node);
    void Unwatch(const Node& node);
    void ReadNode(std::string syspath);  // by value: the callback holding it may go
    void Post(const std::vector<DeviceEvent>& events);
    // "Name (0911:0c1c)", or "a device (...)" for a device without a name.
    static std::string Describe(const std::string& name, std::uint16_t vendor,
                                std::uint16_t product);

    // Opening nodes, trying them again, holding event nodes (linux_driver_nodes.cpp).
    std::unique_ptr<NodeSource> Open(const DeviceNode& info, bool grab, std::string* failure,
                                     bool* gone);
    void Insert(Device& device, const DeviceNode& info, const Profile& profile,
                std::unique_ptr<NodeSource> source);
    // What a node needs once it is open: its tracker, its watch, its protocol, the lamp.
    void Opened(Device& device, Node& node);
    void Hold(Device& device, const DeviceNode& info);
    // Tries again to open a node that could not be opened (a udev change, a retry that is due).
    void TryOpen(Device& device, Node& node);
    void RetryDue();
    void HoldBack(const std::string& key, const DeviceNode& info);
    void Claim(Device& device, const std::string& key);

    void PresenceMayHaveChanged();
    static bool Usable(const Device& device);
    static bool Reads(const Node& node);
    static const Profile& HeldOnly();
    // The profiles its nodes read with, each once, in the order of its nodes.
    static std::vector<const Profile*> ProfilesOf(const Device& device);

    // Lamps (linux_driver_lamps.cpp).
    void ShowLamp(Device& device);
    // Hands the write to the device's writer, for the nodes of that profile that carry its kind,
    // under `key` (see DeviceWriter::Put); false when no such node is open.
    bool WriteToDevice(Device& device, const Profile& profile, const std::string& key,
                       const DeviceWrite& write);
    void StopWriters();
    void StartBlinking(Device& device, unsigned halfPeriodMs);
    void StopBlinking(Device& device);
    void OnBlink(std::string key);

    // "Device added: ...", with the model where its protocol said it; a model learned later has
    // a line of its own.
    void Announce(Device& device, const std::string& model);

    // Protocol hooks (linux_driver_protocol.cpp).
    void StartProtocol(Device& device, Node& node);
    bool OnProtocolReport(const std::string& key, std::span<const std::uint8_t> report);
    void OnProtocolTimeout(std::string key);
    void FinishProtocol(Device& device);
    void WatchProtocol(const std::string& key, const Device& device);
    void Send(Device& device, const std::vector<DeviceWrite>& writes);
    std::string KeyOf(const Device& device) const;

    void Log(const std::string& line) const;

    LinuxDriverOptions options_;
    ProfileLibrary library_;
    std::unique_ptr<ProfileWatch> profileWatch_;  // while open
    std::unique_ptr<NodeWatch> watch_;
    std::unique_ptr<NodeRetry> retry_;       // while open
    std::map<std::string, Device> devices_;  // by device key
    // Event nodes that no profile reads, by device key, until a node of their device is read with
    // a profile that grabs: then they are held too.
    std::map<std::string, std::vector<DeviceNode>> heldBack_;
    bool open_ = false;
    Dialog* window_ = nullptr;
    Shell* shell_ = nullptr;
    std::uint32_t lamp_ = 0;  // the lamp state last set; 0 before any
    bool present_ = false;
    std::function<void(bool)> onPresenceChange_;
};

}  // namespace platform
