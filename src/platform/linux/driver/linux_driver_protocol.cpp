// Protocol hooks: a device whose profile names one is asked what the hook asks when its raw node
// opens (a microphone's model), through its writer, and the answers are taken from among the
// reports of that node. No answer costs nothing: the device works all the while, and after a few
// seconds it is announced without what it did not say.
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace platform {

LinuxDriver::Device::Protocol::~Protocol() {
    if (timerFd >= 0) ::close(timerFd);
}

void LinuxDriver::StartProtocol(Device& device, Node& node) {
    auto protocol = std::make_unique<Device::Protocol>();
    protocol->hook = CreateProtocolHook(node.profile->protocol);
    protocol->output = node.source->Output();
    protocol->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (!protocol->hook || !protocol->output || protocol->timerFd < 0) return;
    device.asked = true;
    protocol->syspath = node.info.syspath;
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(options_.protocolWait);
    itimerspec once{};
    once.it_value.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
    once.it_value.tv_nsec = static_cast<long>(wait.count() % 1000000000);
    timerfd_settime(protocol->timerFd, 0, &once, nullptr);
    std::string key = KeyOf(device);
    node.source->TakeReports([this, key](std::span<const std::uint8_t> report) {
        return OnProtocolReport(key, report);
    });
    device.protocol = std::move(protocol);
    WatchProtocol(key, device);
    Send(device, device.protocol->hook->Start());
}

bool LinuxDriver::OnProtocolReport(const std::string& key, std::span<const std::uint8_t> report) {
    auto at = devices_.find(key);
    if (at == devices_.end() || !at->second.protocol) return false;
    Device& device = at->second;
    std::vector<DeviceWrite> next;
    bool taken = device.protocol->hook->OnReport(report, &next);
    Send(device, next);
    if (device.protocol->hook->Done()) FinishProtocol(device);
    return taken;
}

void LinuxDriver::OnProtocolTimeout(std::string key) {
    auto at = devices_.find(key);
    if (at != devices_.end() && at->second.protocol) FinishProtocol(at->second);
}

void LinuxDriver::FinishProtocol(Device& device) {
    std::string model = device.protocol->hook->Model();
    if (shell_ != nullptr) shell_->UnwatchDescriptor(device.protocol->timerFd);
    device.protocol.reset();
    Announce(device, model);
}

void LinuxDriver::WatchProtocol(const std::string& key, const Device& device) {
    if (window_ == nullptr || !device.protocol) return;
    shell_->WatchDescriptor(device.protocol->timerFd, [this, key] { OnProtocolTimeout(key); });
}

void LinuxDriver::Send(Device& device, const std::vector<DeviceWrite>& writes) {
    if (writes.empty()) return;
    if (!device.writer) device.writer = std::make_unique<DeviceWriter>();
    for (const DeviceWrite& write : writes)
        device.writer->Put("", write, {}, {device.protocol->output});
}

std::string LinuxDriver::KeyOf(const Device& device) const {
    for (const auto& [key, entry] : devices_) {
        if (&entry == &device) return key;
    }
    return "";
}

}  // namespace platform
