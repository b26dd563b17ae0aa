// The lamps of real devices: each device shows the lamp state last set, from its profile; a
// blinking state that the device cannot blink by itself is blinked here, on a timer of its own.
// What is written goes through the device's writer thread.
#include <algorithm>

#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace platform {

void LinuxDriver::ShowLamp(const std::string& key) {
    const DeviceTable::Device* device = table_.Find(key);
    auto io = io_.find(key);
    if (device == nullptr || !device->present) {
        if (io != io_.end()) StopBlinking(io->second);
        return;
    }
    if (lamp_ == 0) return;
    // Each of its profiles that has lamps sets them (a device may read its buttons on one node
    // and set its lamps through another).
    bool blinking = false;
    for (const Profile* profile : DeviceTable::ProfilesOf(*device)) {
        const std::map<std::uint32_t, DeviceWrite>& lamps = profile->lamps;
        if (lamps.empty()) continue;
        auto own = lamps.find(lamp_);
        std::uint32_t steady = SteadyLampState(lamp_);
        if (own == lamps.end() && steady != 0 && lamps.count(steady) != 0) {
            blinking = true;
            DeviceIo& blinker = io_[key];
            StartBlinking(key, blinker, profile->blinkMs);
            WriteToDevice(key, *profile, "lamp", lamps.at(blinker.blinkLit ? steady : LED_OFF));
            continue;
        }
        // A state the device has no lamp for shows as off rather than leaving an old state lit.
        WriteToDevice(key, *profile, "lamp", own != lamps.end() ? own->second : lamps.at(LED_OFF));
    }
    if (!blinking && (io = io_.find(key)) != io_.end()) StopBlinking(io->second);
}

bool LinuxDriver::WriteToDevice(const std::string& key, const Profile& profile,
                                const std::string& writeKey, const DeviceWrite& write) {
    const DeviceTable::Device* device = table_.Find(key);
    if (device == nullptr) return false;
    // A profile may match several nodes of a device that carry such writes (one per USB
    // interface); the report belongs to one of them, so the first that takes it is enough.
    std::vector<std::shared_ptr<NodeOutput>> outputs;
    for (const DeviceTable::Node& node : device->nodes) {
        auto open = nodes_.find(node.info.syspath);
        if (node.profile != &profile || open == nodes_.end()) continue;
        std::shared_ptr<NodeOutput> output = open->second.source->Output();
        if (output && output->Carries(write.kind)) outputs.push_back(std::move(output));
    }
    if (outputs.empty()) return false;
    DeviceIo& io = io_[key];
    if (!io.writer) io.writer = std::make_unique<DeviceWriter>();
    // Each profile's lamp goes to nodes of its own, so each keeps its own latest state.
    io.writer->Put(writeKey + " " + profile.name, write, profile.AllLeds(), std::move(outputs));
    return true;
}

void LinuxDriver::StopWriters() {
    // The lamps going out at the end are written, each device in parallel, unless one hangs.
    auto deadline = std::chrono::steady_clock::now() + options_.shutdownWait;
    for (auto& [key, io] : io_) {
        if (io.writer) io.writer->Stop(true);
    }
    for (auto& [key, io] : io_) {
        if (io.writer) io.writer->WaitUntil(deadline);
    }
}

void LinuxDriver::StartBlinking(const std::string& key, DeviceIo& io, unsigned halfPeriodMs) {
    if (io.blink) return;
    auto blink = std::make_unique<TimerFd>();
    if (!blink->Valid()) return;
    blink->Every(std::chrono::milliseconds(halfPeriodMs));
    io.blink = std::move(blink);
    io.blinkLit = true;
    if (window_ != nullptr) {
        shell_->WatchDescriptor(io.blink->Fd(), [this, key] { OnBlink(key); });
    }
}

void LinuxDriver::StopBlinking(DeviceIo& io) {
    if (!io.blink) return;
    if (shell_ != nullptr) shell_->UnwatchDescriptor(io.blink->Fd());
    io.blink.reset();
}

void LinuxDriver::OnBlink(std::string key) {
    auto at = io_.find(key);
    if (at == io_.end() || !at->second.blink || at->second.blink->Take() == 0) return;
    at->second.blinkLit = !at->second.blinkLit;
    ShowLamp(key);
}

}  // namespace platform
