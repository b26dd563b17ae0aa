// The lamps of real devices: each device shows the lamp state last set, from its profile; a
// blinking state that the device cannot blink by itself is blinked here, on a timer of its own.
// What is written goes through the device's writer thread.
#include <algorithm>

#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace platform {

void LinuxDriver::ShowLamp(Device& device) {
    if (lamp_ == 0 || !Usable(device)) return;
    // Each of its profiles that has lamps sets them (a device may read its buttons on one node
    // and set its lamps through another).
    bool blinking = false;
    for (const Profile* profile : ProfilesOf(device)) {
        const std::map<std::uint32_t, DeviceWrite>& lamps = profile->lamps;
        if (lamps.empty()) continue;
        auto own = lamps.find(lamp_);
        std::uint32_t steady = SteadyLampState(lamp_);
        if (own == lamps.end() && steady != 0 && lamps.count(steady) != 0) {
            blinking = true;
            StartBlinking(device, profile->blinkMs);
            WriteToDevice(device, *profile, "lamp", lamps.at(device.blinkLit ? steady : LED_OFF));
            continue;
        }
        // A state the device has no lamp for shows as off rather than leaving an old state lit.
        WriteToDevice(device, *profile, "lamp",
                      own != lamps.end() ? own->second : lamps.at(LED_OFF));
    }
    if (!blinking) StopBlinking(device);
}

bool LinuxDriver::WriteToDevice(Device& device, const Profile& profile, const std::string& key,
                                const DeviceWrite& write) {
    // A profile may match several nodes of a device that carry such writes (one per USB
    // interface); the report belongs to one of them, so the first that takes it is enough.
    std::vector<std::shared_ptr<NodeOutput>> outputs;
    for (const Node& node : device.nodes) {
        std::shared_ptr<NodeOutput> output = node.source ? node.source->Output() : nullptr;
        if (node.profile == &profile && output && output->Carries(write.kind)) {
            outputs.push_back(std::move(output));
        }
    }
    if (outputs.empty()) return false;
    if (!device.writer) device.writer = std::make_unique<DeviceWriter>();
    // Each profile's lamp goes to nodes of its own, so each keeps its own latest state.
    device.writer->Put(key + " " + profile.name, write, profile.AllLeds(), std::move(outputs));
    return true;
}

void LinuxDriver::StopWriters() {
    // The lamps going out at the end are written, each device in parallel, unless one hangs.
    auto deadline = std::chrono::steady_clock::now() + options_.shutdownWait;
    for (auto& [key, device] : devices_) {
        if (device.writer) device.writer->Stop(true);
    }
    for (auto& [key, device] : devices_) {
        if (device.writer) device.writer->WaitUntil(deadline);
    }
}

void LinuxDriver::StartBlinking(Device& device, unsigned halfPeriodMs) {
    if (device.blink) return;
    auto blink = std::make_unique<TimerFd>();
    if (!blink->Valid()) return;
    blink->Every(std::chrono::milliseconds(halfPeriodMs));
    device.blink = std::move(blink);
    device.blinkLit = true;
    if (window_ == nullptr) return;
    for (auto& [key, entry] : devices_) {
        if (&entry == &device) {
            shell_->WatchDescriptor(device.blink->Fd(), [this, key = key] { OnBlink(key); });
        }
    }
}

void LinuxDriver::StopBlinking(Device& device) {
    if (!device.blink) return;
    if (shell_ != nullptr) shell_->UnwatchDescriptor(device.blink->Fd());
    device.blink.reset();
}

void LinuxDriver::OnBlink(std::string key) {
    auto at = devices_.find(key);
    if (at == devices_.end() || !at->second.blink) return;
    Device& device = at->second;
    if (device.blink->Take() == 0) return;
    device.blinkLit = !device.blinkLit;
    ShowLamp(device);
}

}  // namespace platform
