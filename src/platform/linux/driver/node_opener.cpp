// Opening the nodes of a device from /dev.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "platform/linux/driver/evdev_source.h"
#include "platform/linux/driver/hidraw_source.h"
#include "platform/linux/driver/node_source.h"

namespace platform {

NodeOpener SystemNodeOpener() {
    return [](const DeviceNode& node, bool grab, std::string* error,
              int* errorNumber) -> std::unique_ptr<NodeSource> {
        int fd = ::open(node.devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // An event node that may only be read still gives its keys; its LEDs then stay as they are.
        if (fd < 0 && (errno == EACCES || errno == EPERM) &&
            node.kind == DeviceNode::Kind::kEvdev) {
            fd = ::open(node.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0) {
            *errorNumber = errno;
            *error = strerror(errno);
            return nullptr;
        }
        *errorNumber = 0;
        if (node.kind == DeviceNode::Kind::kHidraw) return std::make_unique<HidrawSource>(fd);
        return EvdevSource::Open(fd, grab, error);
    };
}

}  // namespace platform
