#include "platform/linux/driver/button_tracker.h"

#include <algorithm>

namespace platform {

namespace {

// Whether a report speaks of the button at all: one of another id, or one that does not begin
// with the button's prefix (a status report, a command's answer), leaves it as it was.
bool Speaks(const ButtonTrigger& button, std::span<const std::uint8_t> report) {
    if (report.size() <= button.byte) return false;
    if (button.reportId != 0 && report[0] != button.reportId) return false;
    std::span<const std::uint8_t> data = report.subspan(button.reportId != 0 ? 1 : 0);
    return data.size() >= button.prefix.size() &&
           std::equal(button.prefix.begin(), button.prefix.end(), data.begin());
}

}  // namespace

ButtonTracker::ButtonTracker(const Profile& profile)
    : profile_(profile), down_(profile.buttons.size(), false) {}

void ButtonTracker::Edge(std::size_t trigger, bool down, std::vector<DeviceEvent>& events) {
    if (down_[trigger] == down) return;
    down_[trigger] = down;
    const ButtonTrigger& button = profile_.buttons[trigger];
    if (!down && button.silentRelease) return;
    events.push_back(
        {button.source, static_cast<std::uint16_t>(button.pressCode + (down ? 0 : 1))});
}

std::vector<DeviceEvent> ButtonTracker::OnKey(std::uint16_t key, int value) {
    std::vector<DeviceEvent> events;
    if (value != 0 && value != 1) return events;
    for (std::size_t i = 0; i < profile_.buttons.size(); ++i) {
        const ButtonTrigger& button = profile_.buttons[i];
        if (!button.raw && button.key == key) Edge(i, value == 1, events);
    }
    return events;
}

std::vector<DeviceEvent> ButtonTracker::OnReport(std::span<const std::uint8_t> report) {
    std::vector<DeviceEvent> events;
    // Releases before presses: a slide switch moved from stop to play leaves stop, then takes play.
    for (bool down : {false, true}) {
        for (std::size_t i = 0; i < profile_.buttons.size(); ++i) {
            const ButtonTrigger& button = profile_.buttons[i];
            if (button.raw && Speaks(button, report) &&
                ((report[button.byte] & button.mask) != 0) == down) {
                Edge(i, down, events);
            }
        }
    }
    return events;
}

std::vector<DeviceEvent> ButtonTracker::ReleaseAll() {
    std::vector<DeviceEvent> events;
    for (std::size_t i = 0; i < down_.size(); ++i) Edge(i, false, events);
    return events;
}

}  // namespace platform
