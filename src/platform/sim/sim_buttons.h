// The device's buttons by the names the `tellgate sim press/release` command takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr std::uint16_t kSourceMicrophone = 1;
constexpr std::uint16_t kSourceFootSwitch = 2;

// The event code of a button going down (press) or up; none for an unknown name.
std::optional<std::uint16_t> ButtonEventCode(const std::string& name, bool press);
// The button names in the device's order.
std::vector<std::string> ButtonNameList();
// The button names, space-separated, for help texts and errors.
std::string ButtonNames();

}  // namespace platform
