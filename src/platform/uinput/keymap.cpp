#include "platform/uinput/keymap.h"

#include <algorithm>

#include "platform/vk_table.h"

namespace platform {

std::string LayoutText(const LayoutName& name) {
    return name.variant.empty() ? name.layout : name.layout + ":" + name.variant;
}

KeyPositions::KeyPositions() {
    for (const VirtualKey& key : VirtualKeys()) {
        evdev_[key.virtualKey] = key.evdev;
    }
}

std::vector<std::uint16_t> KeyPositions::Codes() const {
    std::vector<std::uint16_t> codes;
    for (const VirtualKey& key : VirtualKeys()) {
        codes.push_back(key.evdev);
        codes.push_back(evdev_[key.virtualKey]);
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    codes.erase(std::remove(codes.begin(), codes.end(), 0), codes.end());
    return codes;
}

}  // namespace platform
