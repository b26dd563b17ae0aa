/*
 * Answers the dictation commands for the devices found on this machine and turns button presses
 * into WM_DICT_NOTIFY messages. MCI_OPEN loads the profiles and adds the nodes already present;
 * each node that a profile matches is opened and gets a tracker that makes events of its input.
 * Nothing is read until MCI_DICT_ACTIVATE names a window, whose shell then watches the descriptors
 * and calls back here. `devices_` groups nodes by device, while `heldBack_` keeps event nodes that
 * may have to be grabbed later. Nodes hold pointers to profiles, so the library must outlast them.
 */
#include "platform/linux/linux_driver.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dialog.h"
#include "platform/linux/profile_files.h"
#include "platform/shell.h"

namespace platform {

namespace {


std::string Describe(const std::string& name, std::uint16_t vendor, std::uint16_t product) {
    return (name.empty() ? std::string("a device") : name) + " (" + VendorProduct(vendor, product) +
           ")";
}

// The hint starts with "; " because it is appended to the error text. Errors other than a refused
// permission get an empty one, as access rules would not help there.
std::string AccessHint(int errorNumber) {
    if (errorNumber != EACCES && errorNumber != EPERM) return "";
    return "; the udev rule 70-tellgate-devices.rules gives the user at the seat access to the "
           "devices of the shipped profiles (after installing it, run `sudo udevadm trigger`), "
           "and `tellgate devices` shows what may be opened";
}

}  // namespace

// Only what the caller left unset is filled in, so a caller can put its own watch, node opener or
// delays in place of the system's.
LinuxDriver::LinuxDriver(LinuxDriverOptions options) : options_(std::move(options)) {
    if (!options_.createWatch) options_.createWatch = CreateUdevWatch;
    if (!options_.openNode) options_.openNode = SystemNodeOpener();
    if (!options_.retryDelays) {
        using std::chrono::milliseconds;
        options_.retryDelays = {milliseconds(200), milliseconds(500), milliseconds(1000),
                                milliseconds(2000), milliseconds(3000)};
    }
}

LinuxDriver::~LinuxDriver() { Close(); }

std::uint32_t LinuxDriver::SendCommand(std::uint32_t deviceId, std::uint32_t command,
                                       std::uint32_t flags, MciBlock* block) {
    // Opening comes before the id check, since the caller gets the device id from it.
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
            // Kept as well as shown, so that a device plugged in later takes on the same lamp
            // state in Opened.
            lamp_ = block->value;
            for (auto& [key, device] : devices_) ShowLamp(device);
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
    // A second open starts afresh: the old window's watches, nodes and profiles are gone before
    // new ones are loaded.
    if (open_) Close();
    LoadProfiles();
    std::string error;
    watch_ = options_.createWatch(&error);
    if (!watch_) {
        Log("Devices cannot be found: " + error);
        // `open_` is still false here, so Close would return without doing anything; what
        // LoadProfiles set up is undone by hand.
        library_.Clear();
        profileWatch_.reset();
        return MCIERR_PSPCTRL_NOT_INSTALLED;
    }
    open_ = true;
    // Has to exist before the first AddNode, because a node that fails to open is handed to it at
    // once.
    retry_ = std::make_unique<NodeRetry>(*options_.retryDelays);
    for (const DeviceNode& node : watch_->Present()) AddNode(node);
    block->deviceId = kDeviceId;
    return 0;
}

std::uint32_t LinuxDriver::Activate(MciBlock* block) {
    Dialog* window = block != nullptr ? reinterpret_cast<Dialog*>(block->callback) : nullptr;
    if (window == nullptr) return MCIERR_UNRECOGNIZED_COMMAND;
    // The descriptors may be registered with an earlier window's shell. They are taken off it
    // first, so that each is watched in one place.
    Deactivate();
    shell_ = &window->GetShell();
    // The device watch goes first as a test of the loop: if it is refused, nothing else has been
    // registered and clearing `shell_` is enough to undo the attempt.
    if (!shell_->WatchDescriptor(watch_->Fd(), [this] { ReadChanges(); })) {
        Log("This window's loop cannot watch descriptors, so no device can be read");
        shell_ = nullptr;
        return MCIERR_PSPCTRL_NOT_INSTALLED;
    }
    // Set before the nodes are watched, because Watch does nothing while there is no window.
    window_ = window;
    for (int fd : retry_->Fds()) shell_->WatchDescriptor(fd, [this] { RetryDue(); });
    for (int fd : profileWatch_->Fds()) {
        shell_->WatchDescriptor(fd, [this] {
            // Profiles are read again only once the watch calls the folder settled, not at each
            // change it sees.
            if (profileWatch_->Settled()) ReloadProfiles();
        });
    }
    for (auto& [key, device] : devices_) {
        for (Node& node : device.nodes) Watch(node);
        if (device.blinkFd >= 0) {
            // The callback keeps a copy of the key, not a reference to the device, which may be
            // erased from the map while the callback exists.
            shell_->WatchDescriptor(device.blinkFd, [this, key = key] { OnBlink(key); });
        }
        WatchProtocol(key, device);
    }
    return 0;
}

void LinuxDriver::Deactivate() {
    // A null shell means that no descriptor is registered, so this may be called at any time, also
    // twice in a row.
    if (shell_ == nullptr) return;
    shell_->UnwatchDescriptor(watch_->Fd());
    for (int fd : retry_->Fds()) shell_->UnwatchDescriptor(fd);
    for (int fd : profileWatch_->Fds()) shell_->UnwatchDescriptor(fd);
    for (auto& [key, device] : devices_) {
        for (const Node& node : device.nodes) Unwatch(node);
        if (device.blinkFd >= 0) shell_->UnwatchDescriptor(device.blinkFd);
        if (device.protocol) shell_->UnwatchDescriptor(device.protocol->timerFd);
    }
    shell_ = nullptr;
    window_ = nullptr;
}

void LinuxDriver::Close() {
    if (!open_) return;
    // Comes first because it asks the watch, the retries and the devices for their descriptors,
    // all of which are destroyed below.
    Deactivate();
    for (auto& [key, device] : devices_) StopBlinking(device);
    StopWriters();
    // The nodes point at profiles of the library, so they go before it is cleared.
    devices_.clear();
    retry_.reset();
    heldBack_.clear();
    watch_.reset();
    profileWatch_.reset();
    library_.Clear();
    lamp_ = 0;
    open_ = false;
    // With the devices gone this reports their absence, if any was present before.
    PresenceMayHaveChanged();
}

// The answer goes into `block->value` as 1 or 0, and the return value is 0 either way. A device
// counts when one of its nodes is open for reading and its profile's model row carries the word
// asked for.
std::uint32_t LinuxDriver::Query(std::uint32_t queryWord, MciBlock* block) const {
    std::uint32_t connected = 0;
    for (const auto& [key, device] : devices_) {
        for (const Node& node : device.nodes) {
            const std::optional<int>& row = node.profile->modelRow;
            // The cast also covers a negative row: -1 becomes a huge number and fails the bound.
            // Row 7 needs a table of at least eight words.
            if (row && static_cast<std::size_t>(*row) < options_.queryWords.size() &&
                options_.queryWords[*row] == queryWord && Reads(node)) {
                connected = 1;
            }
        }
    }
    if (block != nullptr) block->value = connected;
    return 0;
}

std::uint32_t LinuxDriver::DirectMode(std::uint32_t flags) {
    bool on = flags == MCI_DICT_DIRECT_MODE_ON;
    std::uint32_t result = 0;
    for (auto& [key, device] : devices_) {
        // Goes by profile rather than by node, so two nodes that share a profile cause one write,
        // not two.
        for (const Profile* profile : ProfilesOf(device)) {
            const std::optional<DeviceWrite>& write =
                on ? profile->directModeOn : profile->directModeOff;
            // A failed write does not stop the loop: the remaining devices are still switched, and
            // the error is returned at the end.
            if (write && !WriteToDevice(device, *profile, "direct mode", *write)) {
                result = MCIERR_PSPCTRL_SET_DIRECT_MODE;
            }
        }
    }
    // Failures are reported only for switching on; switching off returns 0 in any case.
    return on ? result : 0;
}

// Handles nodes present at open and nodes announced later, and may see the same one twice. A node
// without a profile goes to HoldBack, one already known is at most opened again, and a new one is
// opened and inserted. One that cannot be opened is inserted too, without a source, so that a
// later try can find it.
void LinuxDriver::AddNode(const DeviceNode& info) {
    std::string key = info.deviceKey.empty() ? info.syspath : info.deviceKey;
    const Profile* profile = library_.Matching(info);
    if (profile == nullptr) {
        HoldBack(key, info);
        return;
    }
    if (std::string conflict = NumberingConflict(*profile, info); !conflict.empty()) {
        Log("Not reading " + info.devnode + " of " +
            Describe(info.name, info.vendor, info.product) + ": " + conflict);
        return;
    }
    auto [at, added] = devices_.try_emplace(key);
    Device& device = at->second;
    if (Node* known = Find(device, info)) {
        // Seen at start-up and then announced, or announced again (udev's change): a node that
        // could not be opened may be now.
        if (!known->source) TryOpen(device, *known);
        return;
    }
    std::string failure;
    bool gone = false;
    std::unique_ptr<NodeSource> source = Open(info, profile->grab, &failure, &gone);
    if (gone) {
        // Only an entry made by this very call is removed. An existing device keeps its other
        // nodes.
        if (added) devices_.erase(at);
        return;
    }
    // Collected before Insert, which would add this profile to the list and hide that it is new to
    // the device.
    std::vector<const Profile*> before = ProfilesOf(device);
    // A device whose protocol can say its model is announced once it has (or has not, in time).
    bool asking = source && !profile->protocol.empty() && info.kind == DeviceNode::Kind::kHidraw;
    if (added) {
        device.name = info.name;
        device.vendor = info.vendor;
        device.product = info.product;
        device.profileName = profile->name;
        if (!asking) Announce(device, "");
    } else if (std::find(before.begin(), before.end(), profile) == before.end()) {
        Log("Device " + Describe(device.name, device.vendor, device.product) +
            " also uses profile " + profile->name);
    }
    // Logged after the announcement, so the line about the device comes before the one about its
    // node.
    if (!failure.empty()) Log(failure);
    Insert(device, info, *profile, std::move(source));
    if (!device.announced && !device.protocol) Announce(device, "");  // it could not be asked
    // Event nodes that came before this one have been waiting for a grabbing profile; now that the
    // device has one, they are taken.
    if (profile->grab) Claim(device, key);
}

// The first call logs the device as added, with its model if known. A later call logs a line only
// when it brings a model, so a late answer is not lost and an empty one stays silent.
void LinuxDriver::Announce(Device& device, const std::string& model) {
    std::string what = Describe(device.name, device.vendor, device.product);
    if (device.announced) {
        if (!model.empty()) Log("Device " + what + ": model " + model);
        return;
    }
    device.announced = true;
    Log("Device added: " + what + (model.empty() ? "" : ", model " + model) + ", profile " +
        device.profileName);
}

LinuxDriver::Node* LinuxDriver::Find(Device& device, const DeviceNode& info) {
    for (Node& node : device.nodes) {
        if (node.info.syspath == info.syspath) return &node;
    }
    return nullptr;
}

// Null with the log line on failure; `*gone` when the node no longer exists (udev reports an
// add once the device has been pulled again), which is no failure worth a line. A failure is
// said once: the tries that follow it fail in silence until one succeeds.
std::unique_ptr<NodeSource> LinuxDriver::Open(const DeviceNode& info, bool grab,
                                              std::string* failure, bool* gone) {
    std::string error;
    int errorNumber = 0;
    std::unique_ptr<NodeSource> source = options_.openNode(info, grab, &error, &errorNumber);
    *gone = !source && (errorNumber == ENOENT || errorNumber == ENODEV);
    if (!source && !*gone) {
        *failure = "Cannot open " + info.devnode + " of " +
                   Describe(info.name, info.vendor, info.product) + ": " + error +
                   AccessHint(errorNumber);
        // From here on RetryDue tries the node again, until TryOpen succeeds or DropNode removes
        // it.
        retry_->Follow(info.syspath, info.devnode);
    }
    return source;
}

void LinuxDriver::Insert(Device& device, const DeviceNode& info, const Profile& profile,
                         std::unique_ptr<NodeSource> source) {
    // Growing the vector can move the nodes already in it, so a reference to one must not be kept
    // across an insert. The watch callbacks find their node by syspath for this reason.
    device.nodes.push_back(Node{info, &profile, std::move(source), nullptr});
    if (device.nodes.back().source) Opened(device, device.nodes.back());
}

// Runs each time a node gets its source, at once or after retries.
void LinuxDriver::Opened(Device& device, Node& node) {
    // Needed before the node is watched, since ReadNode uses the tracker unchecked. A new one also
    // starts with no button held.
    node.tracker = std::make_unique<ButtonTracker>(*node.profile);
    Watch(node);
    if (!node.profile->protocol.empty() && node.info.kind == DeviceNode::Kind::kHidraw &&
        !device.asked) {
        StartProtocol(device, node);
    }
    ShowLamp(device);  // a device that appears shows the lamp state of the others at once
    PresenceMayHaveChanged();
}

// An event node that is only held: it announces nothing.
void LinuxDriver::Hold(Device& device, const DeviceNode& info) {
    if (Node* known = Find(device, info)) {
        if (!known->source) TryOpen(device, *known);
        return;
    }
    std::string failure;
    bool gone = false;
    std::unique_ptr<NodeSource> source = Open(info, true, &failure, &gone);
    if (gone) return;
    if (!failure.empty()) Log(failure);
    // The shared HeldOnly profile marks the node as one that does not count as a reader. Its
    // `grab` is true, so a later TryOpen grabs the node as well.
    Insert(device, info, HeldOnly(), std::move(source));
}

void LinuxDriver::TryOpen(Device& device, Node& node) {
    std::string error;
    int errorNumber = 0;
    // The error texts are dropped on purpose: the first failure was logged and the tries after it
    // stay quiet.
    node.source = options_.openNode(node.info, node.profile->grab, &error, &errorNumber);
    if (!node.source) return;
    Log("Opened " + node.info.devnode + " of " +
        Describe(node.info.name, node.info.vendor, node.info.product) + " after all");
    retry_->Forget(node.info.syspath);
    Opened(device, node);
}

void LinuxDriver::RetryDue() {
    for (const std::string& syspath : retry_->Due()) {
        for (auto& [key, device] : devices_) {
            for (Node& node : device.nodes) {
                // A node may have been opened meanwhile by a new udev announcement, so one that
                // has a source is left alone.
                if (node.info.syspath == syspath && !node.source) TryOpen(device, node);
            }
        }
    }
}

// Keys that a user mapped on an event node of a device read through its raw node would
// otherwise reach the focused window: such a node is held while its device is read.
void LinuxDriver::HoldBack(const std::string& key, const DeviceNode& info) {
    // Raw nodes send no keys to a window, so one without a profile needs no holding.
    if (info.kind != DeviceNode::Kind::kEvdev) return;
    auto at = devices_.find(key);
    if (at != devices_.end()) {
        std::vector<const Profile*> profiles = ProfilesOf(at->second);
        if (std::any_of(profiles.begin(), profiles.end(),
                        [](const Profile* profile) { return profile->grab; })) {
            Hold(at->second, info);
            return;
        }
    }
    // Only a device that some grabbing profile names can come to need it.
    const std::vector<const Profile*>& profiles = library_.Current();
    // If the event node is announced before its raw node, the device is not in the map yet. The
    // node then waits here if a grabbing profile names its vendor and product, and Claim picks it
    // up when the raw node arrives.
    if (std::none_of(profiles.begin(), profiles.end(), [&info](const Profile* profile) {
            return profile->grab && profile->match.vendor == info.vendor &&
                   profile->match.product == info.product;
        })) {
        return;
    }
    std::vector<DeviceNode>& waiting = heldBack_[key];
    // udev can announce a node more than once, and it must wait only once.
    if (std::none_of(waiting.begin(), waiting.end(),
                     [&info](const DeviceNode& node) { return node.syspath == info.syspath; })) {
        waiting.push_back(info);
    }
}

void LinuxDriver::Claim(Device& device, const std::string& key) {
    auto waiting = heldBack_.find(key);
    if (waiting == heldBack_.end()) return;
    std::vector<DeviceNode> nodes = std::move(waiting->second);
    // The entry goes before the nodes are held, so a node is either waiting or part of its device,
    // not both.
    heldBack_.erase(waiting);
    for (const DeviceNode& info : nodes) Hold(device, info);
}

void LinuxDriver::RemoveNode(const std::string& syspath) {
    // The node may still be waiting rather than belong to a device, so both places are searched.
    for (auto& [key, waiting] : heldBack_) {
        std::erase_if(waiting, [&](const DeviceNode& node) { return node.syspath == syspath; });
    }
    std::erase_if(heldBack_, [](const auto& entry) { return entry.second.empty(); });
    for (auto& [key, device] : devices_) {
        for (std::size_t i = 0; i < device.nodes.size(); ++i) {
            if (device.nodes[i].info.syspath == syspath) {
                // DropNode may erase the device from the map and so end the validity of both
                // loops; the return straight after it is required.
                DropNode(device, i);
                return;
            }
        }
    }
}

// Removes one node, and the whole device once no node with a real profile is left. `device` may be
// destroyed by this, so callers must not touch it afterwards.
void LinuxDriver::DropNode(Device& device, std::size_t index) {
    Node& node = device.nodes[index];
    // Everything that needs `node` happens before the erase below, which destroys it or puts its
    // neighbour in its place.
    retry_->Forget(node.info.syspath);
    if (device.protocol && device.protocol->syspath == node.info.syspath) FinishProtocol(device);
    if (node.source) {
        Unwatch(node);
        // A button held while its device went is let go, so that no press is left hanging.
        Post(node.tracker->ReleaseAll());
    }
    device.nodes.erase(device.nodes.begin() + static_cast<long>(index));
    // Nodes that never opened still count here, as they have a profile; nodes only held do not, so
    // they cannot keep a device alive.
    if (ProfilesOf(device).empty()) {
        Log("Device removed: " + Describe(device.name, device.vendor, device.product) +
            ", profile " + device.profileName);
        StopBlinking(device);
        // The map is searched by address because the key is needed for `heldBack_` and only the
        // device was passed in.
        for (auto at = devices_.begin(); at != devices_.end(); ++at) {
            if (&at->second != &device) continue;
            // Nodes only held wait for their device to be read again.
            for (const Node& held : device.nodes) {
                if (held.source) Unwatch(held);
                // Just the description is kept. The open source goes with the device, which ends
                // the hold until Claim opens the node again.
                heldBack_[at->first].push_back(held.info);
            }
            devices_.erase(at);
            break;
        }
    }
    PresenceMayHaveChanged();
}

void LinuxDriver::Unwatch(const Node& node) {
    if (shell_ != nullptr && node.source) shell_->UnwatchDescriptor(node.source->Fd());
}

// The path is taken by value, so it stays valid even if dropping the node ends the watch whose
// callback held it.
void LinuxDriver::ReadNode(std::string syspath) {
    for (auto& [key, device] : devices_) {
        for (std::size_t i = 0; i < device.nodes.size(); ++i) {
            Node& node = device.nodes[i];
            if (node.info.syspath != syspath || !node.source) continue;
            std::vector<DeviceEvent> events;
            bool alive = node.source->Read(*node.tracker, &events);
            // Posted before a dead node is dropped, so that its last events come ahead of the
            // releases DropNode sends.
            Post(events);
            if (!alive) DropNode(device, i);
            return;
        }
    }
}

void LinuxDriver::ReadChanges() {
    // Changes are applied in the order given: a node removed and added again ends up present.
    for (const NodeChange& change : watch_->Changes()) {
        if (change.added) {
            AddNode(change.node);
        } else {
            RemoveNode(change.node.syspath);
        }
    }
}

void LinuxDriver::Watch(Node& node) {
    // Without a window this does nothing; Activate calls it again for each node.
    if (window_ == nullptr || !node.source) return;
    shell_->WatchDescriptor(node.source->Fd(),
                            [this, syspath = node.info.syspath] { ReadNode(syspath); });
}

void LinuxDriver::Post(const std::vector<DeviceEvent>& events) {
    // Events that come while no window is active are discarded, not saved for the next one.
    if (window_ == nullptr) return;
    for (const DeviceEvent& event : events)
        window_->PostMessage(WM_DICT_NOTIFY, 0, DictNotifyParam(event.source, event.code));
}

bool LinuxDriver::Usable(const Device& device) {
    return std::any_of(device.nodes.begin(), device.nodes.end(), Reads);
}

bool LinuxDriver::Reads(const Node& node) {
    // HeldOnly is recognised by its address, so nodes must point to that one object; a copy of it
    // would count as a real profile.
    return node.source != nullptr && node.profile != &HeldOnly();
}

const Profile& LinuxDriver::HeldOnly() {
    // Built once on first use and kept for the whole run, so the pointers held by nodes stay valid
    // across a reload of the library.
    static const Profile held = [] {
        Profile profile;
        profile.grab = true;
        return profile;
    }();
    return held;
}

// Lists each real profile once, in the order its first node was added. Nodes that could not be
// opened are included, so an empty list means that the device has nothing left to read or to
// retry.
std::vector<const Profile*> LinuxDriver::ProfilesOf(const Device& device) {
    std::vector<const Profile*> profiles;
    for (const Node& node : device.nodes) {
        if (node.profile != &HeldOnly() &&
            std::find(profiles.begin(), profiles.end(), node.profile) == profiles.end()) {
            profiles.push_back(node.profile);
        }
    }
    return profiles;
}

bool LinuxDriver::AnyDevicePresent() const {
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const auto& entry) { return Usable(entry.second); });
}

void LinuxDriver::OnPresenceChange(std::function<void(bool)> onChange) {
    // Only stored: the current state is not reported, and the first call comes with the next
    // change.
    onPresenceChange_ = std::move(onChange);
}

void LinuxDriver::PresenceMayHaveChanged() {
    bool present = AnyDevicePresent();
    if (present == present_) return;
    // Updated before the callback runs, so a command sent from inside it compares with the new
    // state and does not report the same change again.
    present_ = present;
    if (onPresenceChange_) onPresenceChange_(present);
}

void LinuxDriver::Log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

}  // namespace platform
