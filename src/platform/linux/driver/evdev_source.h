// An evdev event node through libevdev: keys become device events, a dropped stretch of events is
// resynced, LEDs are set, and the node is grabbed so that its keys reach no other program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/driver/node_source.h"

struct libevdev;

namespace platform {

// Reads every event waiting on the node, catching up key by key after the kernel dropped some, and
// hands each key event (1 down, 0 up, 2 repeat) to `onKey`; false once the node has gone.
bool ReadKeys(libevdev* device, const std::function<void(std::uint16_t code, int value)>& onKey);

class EvdevSource final : public NodeSource {
  public:
    // Takes the descriptor (closed on failure too). Null with the reason when libevdev refuses it.
    static std::unique_ptr<EvdevSource> Open(int fd, bool grab, std::string* error);
    ~EvdevSource() override;

    int Fd() const override { return fd_; }
    bool Read(ButtonTracker& tracker, std::vector<DeviceEvent>* events) override;
    std::shared_ptr<NodeOutput> Output() const override { return output_; }

  private:
    EvdevSource(int fd, libevdev* device);

    int fd_;
    libevdev* device_;
    std::shared_ptr<NodeOutput> output_;  // null when the node may not be written
};

}  // namespace platform
