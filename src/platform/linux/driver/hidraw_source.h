// A raw HID node: each read gives one report; output reports are written, feature reports set by
// ioctl. Any descriptor that keeps report boundaries (a seqpacket socket) serves as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/linux/driver/node_source.h"

namespace platform {

// Reads the reports waiting on the raw node (non-blocking), at most `most` of them, and hands
// each to `onReport`; false once the node has gone.
bool ReadReports(int fd, const std::function<void(std::span<const std::uint8_t> report)>& onReport,
                 std::size_t most = SIZE_MAX);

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
