// One open node of a device, read on the UI thread's loop and written for lamps and direct mode.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/devices/device_node.h"
#include "platform/linux/driver/button_tracker.h"
#include "platform/linux/profiles/profile.h"

namespace platform {

// Where a node's lamp and direct-mode writes go. It holds a descriptor of its own, so that the
// device's writer thread may keep it through a write that hangs while the node is closed.
class NodeOutput {
  public:
    virtual ~NodeOutput() = default;
    // Whether this node carries that kind of write (raw reports, or evdev LEDs).
    virtual bool Carries(DeviceWrite::Kind kind) const = 0;
    // Writes it, for as long as the device takes; `allLeds` are the LEDs that go out when not lit
    // by it. False on failure. Called on the writer's thread only.
    virtual bool Write(const DeviceWrite& write, const std::vector<std::uint16_t>& allLeds) = 0;
};

class NodeSource {
  public:
    virtual ~NodeSource() = default;
    // The descriptor to watch for reading.
    virtual int Fd() const = 0;
    // Reads what is waiting (a raw node: its next report, the loop calling again while more wait)
    // and adds the device events it makes; false when the node is gone (unplugged, or failing),
    // after which it is closed.
    virtual bool Read(ButtonTracker& tracker, std::vector<DeviceEvent>* events) = 0;
    // What writes to this node; null when it takes no writes.
    virtual std::shared_ptr<NodeOutput> Output() const = 0;
    // Reports that `take` takes (returns true for) reach no tracker: the answers that a protocol
    // hook waits for. An event node delivers no reports and has nothing to give it.
    using ReportTaker = std::function<bool(std::span<const std::uint8_t> report)>;
    virtual void TakeReports(ReportTaker /*take*/) {}
};

// Opens a node as its kind asks (evdev with libevdev, grabbed when `grab`; raw HID plainly).
// Null with the reason on failure; `*errorNumber` then holds errno.
using NodeOpener = std::function<std::unique_ptr<NodeSource>(const DeviceNode& node, bool grab,
                                                             std::string* error, int* errorNumber)>;
NodeOpener SystemNodeOpener();

}  // namespace platform
