// The dictation device models that detection asks the driver about, in the order it asks.
#pragma once

#include <cstdint>
#include <span>

struct DeviceModel {
    std::uint32_t queryWord;  // the flags word of MCI_DICT_QUERY_DEVICE for this model
    const char* displayName;
    std::uint8_t needsDirectMode;
};

std::span<const DeviceModel> ModelTable();
