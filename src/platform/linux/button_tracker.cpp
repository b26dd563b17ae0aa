/*
 * Turns key codes and raw reports into press and release events for a profile's buttons. OnKey,
 * OnReport and ReleaseAll each hand a trigger's index and new state to Edge, which adds an event
 * when that differs from the state kept in down_. Entries of down_ pair with profile_.buttons by
 * index, so that list must keep its length and order.
 */
#include "platform/linux/button_tracker.h"

namespace platform {

ButtonTracker::ButtonTracker(const Profile& profile)
    : profile_(profile), down_(profile.buttons.size(), false) {}

void ButtonTracker::Edge(std::size_t trigger, bool down, std::vector<DeviceEvent>& events) {
    if (down_[trigger] == down) return;
    down_[trigger] = down;
    const ButtonTrigger& button = profile_.buttons[trigger];
    // A release is the code after the press: pressCode 4 gives 4 going down and 5 coming up.
    events.push_back(
        {button.source, static_cast<std::uint16_t>(button.pressCode + (down ? 0 : 1))});
}

std::vector<DeviceEvent> ButtonTracker::OnKey(std::uint16_t key, int value) {
    std::vector<DeviceEvent> events;
    // Evdev's autorepeat value, 2, is no edge.
    if (value != 0 && value != 1) return events;
    for (std::size_t i = 0; i < profile_.buttons.size(); ++i) {
        const ButtonTrigger& button = profile_.buttons[i];
        if (!button.raw && button.key == key) Edge(i, value == 1, events);
    }
    return events;
}

std::vector<DeviceEvent> ButtonTracker::OnReport(std::span<const std::uint8_t> report) {
    std::vector<DeviceEvent> events;
    for (std::size_t i = 0; i < profile_.buttons.size(); ++i) {
        const ButtonTrigger& button = profile_.buttons[i];
        if (!button.raw || report.size() <= button.byte) continue;
        // A report of another id says nothing about this button.
        if (button.reportId != 0 && report[0] != button.reportId) continue;
        Edge(i, (report[button.byte] & button.mask) != 0, events);
    }
    return events;
}

std::vector<DeviceEvent> ButtonTracker::ReleaseAll() {
    std::vector<DeviceEvent> events;
    for (std::size_t i = 0; i < down_.size(); ++i) Edge(i, false, events);
    return events;
}

}  // namespace platform
