// A device family's protocol where it needs more than a profile's fixed bytes: what to ask the
// device when its raw node opens, and what to make of the answers, which come on that node among
// its other reports. A profile names its hook with `protocol = "NAME"`. A hook runs on the UI
// thread; its writes go through the device's writer, so a device that does not answer holds up
// nothing, and the driver gives up on the answers after a few seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/profiles/profile.h"

namespace platform {

class ProtocolHook {
  public:
    virtual ~ProtocolHook() = default;
    // What to write once the node is open.
    virtual std::vector<DeviceWrite> Start() = 0;
    // A report the node delivered. True when it is an answer the hook waited for, which then is
    // no button report; what to write next goes to `next`.
    virtual bool OnReport(std::span<const std::uint8_t> report, std::vector<DeviceWrite>* next) = 0;
    // Whether it waits for nothing more.
    virtual bool Done() const = 0;
    // The device's model as it said ("LFH3500"); empty while not known.
    virtual std::string Model() const = 0;
};

// The hook of that name; null for a name that names none.
std::unique_ptr<ProtocolHook> CreateProtocolHook(const std::string& name);
// The names, for a profile's errors and for help: "vendor-9-byte".
std::string ProtocolNames();

// The 9-byte vendor protocol of the SpeechMike and PowerMic 4 microphones (vendor9_protocol.cpp).
std::unique_ptr<ProtocolHook> CreateVendor9Protocol();

}  // namespace platform
