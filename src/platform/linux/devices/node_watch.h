// Where the driver learns which device nodes exist and when they come and go.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/devices/device_node.h"

namespace platform {

struct NodeChange {
    bool added;       // added, or announced again (a udev change event): it may be opened now
    DeviceNode node;  // on removal only the syspath is sure to be filled in
};

class NodeWatch {
  public:
    virtual ~NodeWatch() = default;
    // The event and raw nodes present now (where udevd runs, those it has set up).
    virtual std::vector<DeviceNode> Present() = 0;
    // A descriptor that becomes readable when changes wait; -1 when nothing is watched.
    virtual int Fd() const = 0;
    // The changes waiting, in the order they happened.
    virtual std::vector<NodeChange> Changes() = 0;
};

// libudev: enumeration from sysfs, changes from udevd once it has applied its rules (access), or
// straight from the kernel where no udevd runs. Null with the reason when udev cannot be used.
std::unique_ptr<NodeWatch> CreateUdevWatch(std::string* error);

}  // namespace platform
