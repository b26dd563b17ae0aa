// What learning reads from: the open nodes of one device. The system's opens them from /dev; a
// test hands in its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/learn/learn_engine.h"

namespace platform {

class LearnSource {
  public:
    virtual ~LearnSource() = default;
    // The nodes read, in the order inputs name them.
    virtual const std::vector<LearnNode>& Nodes() const = 0;
    // The descriptors to wait on: when one can be read, ReadAll has something.
    virtual std::vector<int> Fds() const = 0;
    // Reads every node until it has nothing more, adding what it read; false once a node has gone
    // (the device was pulled out).
    virtual bool ReadAll(std::vector<LearnInput>* inputs) = 0;
};

// Opens each node of a device for reading: event nodes grabbed (their keys would also reach the
// focused window), raw nodes as they are. A node that cannot be opened adds a line to `notes` and
// is left out; null when none could be.
std::unique_ptr<LearnSource> OpenLearnSource(const std::vector<DeviceNode>& nodes,
                                             std::vector<std::string>* notes);

}  // namespace platform
