// A raw HID node: each read gives one report; output reports are written, feature reports set by
// ioctl. Any descriptor that keeps report boundaries (a seqpacket socket) serves as well.
#pragma once

#include "platform/linux/node_source.h"

namespace platform {

class HidrawSource final : public NodeSource {
  public:
    explicit HidrawSource(int fd);  // takes the descriptor
    ~HidrawSource() override;

    int Fd() const override { return fd_; }
    bool Read(ButtonTracker& tracker, std::vector<DeviceEvent>* events) override;
    bool Carries(DeviceWrite::Kind kind) const override { return kind != DeviceWrite::Kind::kLeds; }
    bool Write(const DeviceWrite& write, const std::vector<std::uint16_t>& allLeds) override;

  private:
    int fd_;
};

}  // namespace platform
