#include "platform/linux/evdev_source.h"

#include <errno.h>
#include <libevdev/libevdev.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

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

EvdevSource::~EvdevSource() {
    libevdev_free(device_);  // the grab ends with the descriptor
    ::close(fd_);
}

bool EvdevSource::Read(ButtonTracker& tracker, std::vector<DeviceEvent>* events) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event event;
        int status = libevdev_next_event(device_, flags, &event);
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
        if (event.type == EV_KEY) {
            auto made = tracker.OnKey(event.code, event.value);
            events->insert(events->end(), made.begin(), made.end());
        }
    }
}

bool EvdevSource::Write(const DeviceWrite& write, const std::vector<std::uint16_t>& allLeds) {
    if (write.kind != DeviceWrite::Kind::kLeds) return false;
    bool ok = true;
    // Out first, then on: a change of lamp never shows two lamps lit at once.
    for (bool lit : {false, true}) {
        for (std::uint16_t led : allLeds) {
            bool wanted = std::find(write.leds.begin(), write.leds.end(), led) != write.leds.end();
            if (wanted != lit || !libevdev_has_event_code(device_, EV_LED, led)) continue;
            int status = libevdev_kernel_set_led_value(device_, led,
                                                       lit ? LIBEVDEV_LED_ON : LIBEVDEV_LED_OFF);
            ok = status == 0 && ok;
        }
    }
    return ok;
}

}  // namespace platform
