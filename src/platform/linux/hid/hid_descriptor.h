// What a HID report descriptor says about a node: its top-level collections (usage page and
// usage), whether it numbers its reports, and which report ids belong to which collection. Enough
// to tell a device's vendor interface from its keyboard, and to read its reports at the right
// offsets; nothing of the fields themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct HidCollection {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    // The ids of the reports (input, output, feature) declared inside it, in the order first
    // declared; empty when the descriptor numbers no reports.
    std::vector<std::uint8_t> reportIds;
    bool operator==(const HidCollection&) const = default;
};

struct HidDescriptor {
    std::vector<HidCollection> collections;  // the top-level ones, in the descriptor's order
    bool numbered = false;                   // its reports begin with a report id byte
    bool operator==(const HidDescriptor&) const = default;

    bool Has(std::uint16_t usagePage, std::optional<std::uint16_t> usage) const;
};

// Parses the descriptor as the kernel hands it out; none, with the reason in `*error` when given,
// for one that is cut short or unbalanced.
std::optional<HidDescriptor> ParseHidDescriptor(std::span<const std::uint8_t> bytes,
                                                std::string* error = nullptr);

// The descriptor of a HID device from sysfs (`SYSPATH/report_descriptor`); none when it cannot be
// read or parsed.
std::optional<HidDescriptor> ReadHidDescriptor(const std::string& hidSyspath);

// "0xFFA0:0x0001", as the profiles' usage_page and usage keys would be written.
std::string UsageName(std::uint16_t usagePage, std::uint16_t usage);

}  // namespace platform
