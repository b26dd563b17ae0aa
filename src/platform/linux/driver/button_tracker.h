// Turns what one node of a device sends (evdev keys, raw reports) into Tellgate's device events,
// by the buttons of its profile. It remembers which buttons are down, so that each press gets one
// release, a repeat gives nothing, and a node that goes away can release what it held. A button
// whose release has no name (F1-F4) sends its press only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/linux/profiles/profile.h"

namespace platform {

struct DeviceEvent {
    std::uint16_t source;
    std::uint16_t code;
    bool operator==(const DeviceEvent&) const = default;
};

class ButtonTracker {
  public:
    explicit ButtonTracker(const Profile& profile);

    // An EV_KEY event: value 1 down, 0 up, 2 auto-repeat.
    std::vector<DeviceEvent> OnKey(std::uint16_t key, int value);
    // One raw report as the raw node delivers it (with numbered reports, its id first): each
    // button it speaks of (its id, its prefix) that changed, the releases first.
    std::vector<DeviceEvent> OnReport(std::span<const std::uint8_t> report);
    // The releases of every button still down, which are then up.
    std::vector<DeviceEvent> ReleaseAll();

  private:
    void Edge(std::size_t trigger, bool down, std::vector<DeviceEvent>& events);

    const Profile& profile_;
    std::vector<bool> down_;
};

}  // namespace platform
