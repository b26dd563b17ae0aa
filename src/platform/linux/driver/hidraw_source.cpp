#include "platform/linux/driver/hidraw_source.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// Writes through a duplicate of the node's descriptor. hidraw ignores O_NONBLOCK when writing:
// each write waits for the device's transfer, which is why it runs on the writer's thread.
class HidrawOutput final : public NodeOutput {
  public:
    explicit HidrawOutput(int fd) : fd_(fd) {}
    ~HidrawOutput() override { ::close(fd_); }

    bool Carries(DeviceWrite::Kind kind) const override { return kind != DeviceWrite::Kind::kLeds; }

    bool Write(const DeviceWrite& write, const std::vector<std::uint16_t>&) override {
        if (write.kind == DeviceWrite::Kind::kFeature) {
            std::vector<std::uint8_t> report = write.bytes;
            return ::ioctl(fd_, HIDIOCSFEATURE(report.size()), report.data()) >= 0;
        }
        if (write.kind != DeviceWrite::Kind::kOutput) return false;
        ssize_t written = ::write(fd_, write.bytes.data(), write.bytes.size());
        return written == static_cast<ssize_t>(write.bytes.size());
    }

  private:
    int fd_;
};

}  // namespace

HidrawSource::HidrawSource(int fd) : fd_(fd) {
    // Read drains the node until it would block, so it must never block the UI thread.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    int writeFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (writeFd >= 0) output_ = std::make_shared<HidrawOutput>(writeFd);
}

HidrawSource::~HidrawSource() { ::close(fd_); }

bool ReadReports(int fd, const std::function<void(std::span<const std::uint8_t>)>& onReport,
                 std::size_t most) {
    // HID reports are at most 4096 bytes long (HID_MAX_BUFFER_SIZE).
    std::uint8_t report[4096];
    for (std::size_t taken = 0; taken < most;) {
        ssize_t length = ::read(fd, report, sizeof report);
        if (length > 0) {
            onReport({report, static_cast<std::size_t>(length)});
            ++taken;
            continue;
        }
        if (length < 0 && errno == EINTR) continue;
        // Nothing more for now; an end of file or any other error means the node has gone.
        return length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

bool HidrawSource::Read(ButtonTracker& tracker, std::vector<DeviceEvent>* events) {
    // One report a round: the loop, which polls the node again, comes back while more wait, and a
    // button goes to the client without first a read that finds nothing.
    return ReadReports(
        fd_,
        [&](std::span<const std::uint8_t> report) {
            if (take_ && take_(report)) return;
            auto made = tracker.OnReport(report);
            events->insert(events->end(), made.begin(), made.end());
        },
        1);
}

}  // namespace platform
