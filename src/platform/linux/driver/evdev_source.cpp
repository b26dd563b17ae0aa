#include "platform/linux/driver/evdev_source.h"

#include <errno.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// Sets LEDs through a libevdev of its own over a second open of the node: a grab belongs to the
// reader's open alone, and the reader's libevdev stays the UI thread's.
class EvdevOutput final : public NodeOutput {
  public:
    // Null when the node may not be written (opened read-only) or libevdev refuses it.
    static std::shared_ptr<EvdevOutput> Open(int readerFd) {
        std::string self = "/proc/self/fd/" + std::to_string(readerFd);
        int fd = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        libevdev* device = nullptr;
        if (libevdev_new_from_fd(fd, &device) < 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_shared<EvdevOutput>(fd, device);
    }
    EvdevOutput(int fd, libevdev* device) : fd_(fd), device_(device) {}
    ~EvdevOutput() override {
        libevdev_free(device_);
        ::close(fd_);
    }

    bool Carries(DeviceWrite::Kind kind) const override { return kind == DeviceWrite::Kind::kLeds; }

    bool Write(const DeviceWrite& write, const std::vector<std::uint16_t>& allLeds) override {
        if (write.kind != DeviceWrite::Kind::kLeds) return false;
        bool ok = true;
        // Out first, then on: a change of lamp never shows two lamps lit at once.
        for (bool lit : {false, true}) {
            for (std::uint16_t led : allLeds) {
                bool wanted =
                    std::find(write.leds.begin(), write.leds.end(), led) != write.leds.end();
                if (wanted != lit || !libevdev_has_event_code(device_, EV_LED, led)) continue;
                int status = libevdev_kernel_set_led_value(
                    device_, led, lit ? LIBEVDEV_LED_ON : LIBEVDEV_LED_OFF);
                ok = status == 0 && ok;
            }
        }
        return ok;
    }

  private:
    int fd_;
    libevdev* device_;
};

}  // namespace

std::unique_ptr<EvdevSource> EvdevSource::Open(int fd, bool grab, std::string* error) {
    libevdev* device = nullptr;
    int status = libevdev_new_from_fd(fd, &device);
    if (status < 0) {
        *error = std::string("not an evdev node: ") + strerror(-status);
        ::close(fd);
        return nullptr;
    }
    if (grab && (status = libevdev_grab(device, LIBEVDEV_GRAB)) < 0) {
        *error = std::string("cannot grab it: ") + strerror(-status);
        libevdev_free(device);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<EvdevSource>(new EvdevSource(fd, device));
}

EvdevSource::EvdevSource(int fd, libevdev* device)
    : fd_(fd), device_(device), output_(EvdevOutput::Open(fd)) {}

EvdevSource::~EvdevSource() {
    libevdev_free(device_);  // the grab ends with the descriptor
    ::close(fd_);
}

bool ReadKeys(libevdev* device, const std::function<void(std::uint16_t, int)>& onKey) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event event;
        int status = libevdev_next_event(device, flags, &event);
        if (status == LIBEVDEV_READ_STATUS_SYNC && flags == LIBEVDEV_READ_FLAG_NORMAL) {
            // The kernel dropped events (this one is SYN_DROPPED): libevdev now hands out the
            // difference to the state before, key by key, until it is caught up (-EAGAIN).
            flags = LIBEVDEV_READ_FLAG_SYNC;
            continue;
        }
        if (status == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_NORMAL) return true;
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        }
        if (status == -EINTR) continue;
        if (status != LIBEVDEV_READ_STATUS_SUCCESS && status != LIBEVDEV_READ_STATUS_SYNC) {
            return false;  // ENODEV once unplugged
        }
        if (event.type == EV_KEY) onKey(event.code, event.value);
    }
}

bool EvdevSource::Read(ButtonTracker& tracker, std::vector<DeviceEvent>* events) {
    return ReadKeys(device_, [&](std::uint16_t code, int value) {
        auto made = tracker.OnKey(code, value);
        events->insert(events->end(), made.begin(), made.end());
    });
}

}  // namespace platform
