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
    std::shared_ptr<NodeOutput> Output() const override { return output_; }
    void TakeReports(ReportTaker take) override { take_ = std::move(take); }

  private:
    int fd_;
    ReportTaker take_;
    std::shared_ptr<NodeOutput> output_;  // null when the descriptor could not be duplicated
};

}  // namespace platform
