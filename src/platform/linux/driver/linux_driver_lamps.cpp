// The lamps of real devices: each device shows the lamp state last set, from its profile; a
// blinking state that the device cannot blink by itself is blinked here, on a timer of its own.
// What is written goes through the device's writer thread.
#include <sys/timerfd.h>
#include <unistd.h>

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
    if (device.blinkFd >= 0) return;
    device.blinkFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (device.blinkFd < 0) return;
    timespec half{static_cast<time_t>(halfPeriodMs / 1000),
                  static_cast<long>(halfPeriodMs % 1000) * 1000000L};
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
