// The lamps of real devices: each device shows the lamp state last set, from its profile; a
// blinking state that the device cannot blink by itself is blinked here, on a timer of its own.
// What is written goes through the device's writer thread.
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/linux_driver.h"
#include "platform/shell.h"

namespace platform {

void LinuxDriver::ShowLamp(Device& device) {
    const std::map<std::uint32_t, DeviceWrite>& lamps = device.profile->lamps;
    if (lamps.empty() || lamp_ == 0 || !Usable(device)) return;
    auto own = lamps.find(lamp_);
    std::uint32_t steady = SteadyLampState(lamp_);
    if (own == lamps.end() && steady != 0 && lamps.count(steady) != 0) {
        StartBlinking(device);
        WriteToDevice(device, "lamp", lamps.at(device.blinkLit ? steady : LED_OFF));
        return;
    }
    StopBlinking(device);
    // A state the device has no lamp for shows as off rather than leaving an old state lit.
    WriteToDevice(device, "lamp", own != lamps.end() ? own->second : lamps.at(LED_OFF));
}

bool LinuxDriver::WriteToDevice(Device& device, const std::string& key, const DeviceWrite& write) {
    bool carried = std::any_of(device.nodes.begin(), device.nodes.end(), [&](const Node& node) {
        return node.source && node.source->Output() && node.source->Output()->Carries(write.kind);
    });
    if (!carried) return false;
    if (!device.writer) {
        device.writer = std::make_unique<DeviceWriter>();
        UpdateOutputs(device);
    }
    device.writer->Put(key, write, device.profile->AllLeds());
    return true;
}

void LinuxDriver::UpdateOutputs(Device& device) {
    if (!device.writer) return;
    std::vector<std::shared_ptr<NodeOutput>> outputs;
    for (const Node& node : device.nodes) {
        if (node.source && node.source->Output()) outputs.push_back(node.source->Output());
    }
    device.writer->SetOutputs(std::move(outputs));
}

void LinuxDriver::StopWriters() {
    // The lamps going out at the end are written, each device in parallel, unless one hangs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto& [key, device] : devices_) {
        if (device.writer) device.writer->Stop(true);
    }
    for (auto& [key, device] : devices_) {
        if (device.writer) device.writer->WaitUntil(deadline);
    }
}

void LinuxDriver::StartBlinking(Device& device) {
    if (device.blinkFd >= 0) return;
    device.blinkFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (device.blinkFd < 0) return;
    timespec half{static_cast<time_t>(device.profile->blinkMs / 1000),
                  static_cast<long>(device.profile->blinkMs % 1000) * 1000000L};
    itimerspec period{half, half};
    timerfd_settime(device.blinkFd, 0, &period, nullptr);
    device.blinkLit = true;
    if (window_ == nullptr) return;
    for (auto& [key, entry] : devices_) {
        if (&entry == &device) {
            shell_->WatchDescriptor(device.blinkFd, [this, key = key] { OnBlink(key); });
        }
    }
}

void LinuxDriver::StopBlinking(Device& device) {
    if (device.blinkFd < 0) return;
    if (shell_ != nullptr) shell_->UnwatchDescriptor(device.blinkFd);
    ::close(device.blinkFd);
    device.blinkFd = -1;
}

void LinuxDriver::OnBlink(std::string key) {
    auto at = devices_.find(key);
    if (at == devices_.end() || at->second.blinkFd < 0) return;
    Device& device = at->second;
    std::uint64_t expirations = 0;
    if (::read(device.blinkFd, &expirations, sizeof expirations) != sizeof expirations) return;
    device.blinkLit = !device.blinkLit;
    ShowLamp(device);
}

}  // namespace platform
