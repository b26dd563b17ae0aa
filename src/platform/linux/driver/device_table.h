// What the driver does with the device nodes that come and go, as a plain table of devices: which
// node to open and whether to grab it, when a device counts as present, when it is announced, and
// what the log says of it. It takes node events (a node added, opened or not, removed; a retry
// due; a protocol's answer) and returns what to do, which the driver carries out; it touches
// nothing of the system, so that tables of cases can try it.
//
// A device is read while a node that carries its buttons is open; only then are its other event
// nodes held (grabbed), so that a device Tellgate cannot read keeps its keys for the desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/devices/device_node.h"
#include "platform/linux/profiles/profile.h"

namespace platform {

struct DeviceAction {
    enum class Kind {
        kOpen,      // open `node`, grabbed if `grab`; answer with Opened or OpenFailed
        kClose,     // close `syspath`, letting go of the buttons held on it
        kFollow,    // try `syspath` again when it may open (`node` says where it is)
        kForget,    // stop trying `syspath`
        kAsk,       // run its profile's protocol on `syspath`; answer with Asked
        kShowLamp,  // show the lamp state on device `key`, or stop showing it if not present
        kEnd,       // device `key` is read with no profile any more: end its lamp, protocol, writes
        kLog,       // `text`, a line for the message log
        kPresence,  // whether any device is present now changed: `present`
    };
    Kind kind = Kind::kLog;
    std::string key;      // the device
    std::string syspath;  // the node
    DeviceNode node;      // kOpen, kFollow
    bool grab = false;
    std::string text;
    bool present = false;

    static DeviceAction Log(std::string text);
    static DeviceAction ForNode(Kind kind, const std::string& key, const DeviceNode& node);
    static DeviceAction ForDevice(Kind kind, const std::string& key);
};

class DeviceTable {
  public:
    using Actions = std::vector<DeviceAction>;
    // The profile that reads a node (the first of the profiles in use that matches it); null when
    // none does.
    using Matcher = std::function<const Profile*(const DeviceNode&)>;

    struct Node {
        enum class State { kClosed, kOpening, kOpen, kFailed };
        DeviceNode info;
        const Profile* profile = nullptr;  // null: an event node held only, for its device
        State state = State::kClosed;
        bool grabbed = false;     // as it was opened
        bool failedOnce = false;  // its failure is said; the tries that follow fail in silence
    };
    struct Device {
        std::string name;
        std::uint16_t vendor = 0, product = 0;
        std::string profileName;  // the profile it is announced with: its first node's
        std::vector<Node> nodes;
        std::string model;    // as its protocol said it; empty while not known
        bool asking = false;  // its protocol waits for answers
        bool asked = false;   // its protocol has run, or runs
        bool present = false;
        bool announced = false;
    };

    explicit DeviceTable(Matcher match) : match_(std::move(match)) {}

    // The profiles in use; those of a device's ids tell whether its event nodes that no profile
    // reads are worth holding.
    void SetProfiles(std::vector<const Profile*> profiles) { profiles_ = std::move(profiles); }

    // A node that udev announces, or announces again (a change: it may open now).
    Actions Added(const DeviceNode& node);
    // A node that has gone (unplugged, or its reads failed); the driver has closed it already.
    Actions Removed(const std::string& syspath);
    // The answers to kOpen. `denied`: for want of permission (the udev rule may help); `gone`:
    // the node no longer exists, which needs no line.
    Actions Opened(const std::string& syspath);
    Actions OpenFailed(const std::string& syspath, const std::string& error, bool denied,
                       bool gone);
    // A node followed after a failure may open now.
    Actions RetryDue(const std::string& syspath);
    // The answer to kAsk: whether the protocol runs (it may have no hook, no output).
    Actions Asked(const std::string& key, bool running);
    // The protocol is done, with the model it learned (empty: none).
    Actions Answered(const std::string& key, const std::string& model);
    // The profiles changed (SetProfiles done): each device a node of which would now be read with
    // another profile, or with none, is read anew from the nodes `present`.
    Actions Reload(const std::vector<DeviceNode>& present);
    // Forgets every device (the driver closes); kPresence if one was present.
    Actions Clear();

    const std::map<std::string, Device>& Devices() const { return devices_; }
    const Device* Find(const std::string& key) const;
    // The device key and node of a syspath; null when no device has it.
    const Node* FindNode(const std::string& syspath, std::string* key = nullptr) const;
    bool AnyPresent() const { return anyPresent_; }
    // The profiles its nodes are read with, each once, in the order of its nodes.
    static std::vector<const Profile*> ProfilesOf(const Device& device);
    // Every profile a node is read with.
    std::set<const Profile*> InUse() const;
    // Whether the node is open and read with a profile.
    static bool Reads(const Node& node);

    // "Name (0911:0c1c)", or "a device (...)" for a device without a name.
    static std::string Describe(const std::string& name, std::uint16_t vendor,
                                std::uint16_t product);

  private:
    Node* Locate(const std::string& syspath, std::string* key);
    void Open(const std::string& key, Node& node, bool grab, Actions& out);
    // Brings the device's nodes, presence and announcement in line with its state.
    void Settle(const std::string& key, Actions& out);
    void SettleNodes(const std::string& key, Device& device, Actions& out);
    void SettleProtocol(const std::string& key, Device& device, Actions& out);
    void SettleAnnouncement(Device& device, Actions& out);
    void Drop(const std::string& key, std::size_t index, Actions& out);
    void SettlePresence(Actions& out);
    // What a node of the device should be: open or not, grabbed or not.
    struct Wish {
        bool open = true;
        bool grab = false;
    };
    static Wish WishFor(const Node& node, const Device& device);
    static bool Reading(const Device& device);
    static bool ExpectsButtons(const Device& device);
    static bool Present(const Device& device);
    bool GrabbingProfileNames(const DeviceNode& node) const;

    Matcher match_;
    std::vector<const Profile*> profiles_;
    std::map<std::string, Device> devices_;  // by device key
    bool anyPresent_ = false;
};

// Whether the node delivers buttons of its profile: raw buttons on a raw node, keys on an event
// node. False for a node held only.
bool CarriesButtons(const DeviceTable::Node& node);

}  // namespace platform
