// Protocol hooks: a device whose profile names one is asked what the hook asks when its raw node
// opens (a microphone's model), through its writer, and the answers are taken from among the
// reports of that node. No answer costs nothing: the device works all the while, and after a few
// seconds it is announced without what it did not say.
#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace platform {

bool LinuxDriver::StartProtocol(const std::string& key, const std::string& syspath) {
    const DeviceTable::Node* node = table_.FindNode(syspath);
    auto open = nodes_.find(syspath);
    if (node == nullptr || node->profile == nullptr || open == nodes_.end()) return false;
    auto protocol = std::make_unique<DeviceIo::Protocol>();
    protocol->hook = CreateProtocolHook(node->profile->protocol);
    protocol->output = open->second.source->Output();
    if (!protocol->hook || !protocol->output || !protocol->timer.Valid()) return false;
    protocol->syspath = syspath;
    protocol->timer.Once(options_.protocolWait);
    open->second.source->TakeReports([this, key](std::span<const std::uint8_t> report) {
        return OnProtocolReport(key, report);
    });
    DeviceIo& io = io_[key];
    io.protocol = std::move(protocol);
    WatchProtocol(key, io);
    Send(io, io.protocol->hook->Start());
    return true;
}

bool LinuxDriver::OnProtocolReport(const std::string& key, std::span<const std::uint8_t> report) {
    auto at = io_.find(key);
    if (at == io_.end() || !at->second.protocol) return false;
    DeviceIo& io = at->second;
    std::vector<DeviceWrite> next;
    bool taken = io.protocol->hook->OnReport(report, &next);
    Send(io, next);
    if (io.protocol->hook->Done()) FinishProtocol(key);
    return taken;
}

void LinuxDriver::OnProtocolTimeout(std::string key) {
    auto at = io_.find(key);
    if (at != io_.end() && at->second.protocol) FinishProtocol(key);
}

void LinuxDriver::FinishProtocol(const std::string& key) {
    DeviceIo& io = io_.at(key);
    std::string model = io.protocol->hook->Model();
    DropProtocol(io);
    Do(table_.Answered(key, model));
}

void LinuxDriver::DropProtocol(DeviceIo& io) {
    if (!io.protocol) return;
    if (shell_ != nullptr) shell_->UnwatchDescriptor(io.protocol->timer.Fd());
    io.protocol.reset();
}

void LinuxDriver::WatchProtocol(const std::string& key, const DeviceIo& io) {
    if (window_ == nullptr || !io.protocol) return;
    shell_->WatchDescriptor(io.protocol->timer.Fd(), [this, key] { OnProtocolTimeout(key); });
}

void LinuxDriver::Send(DeviceIo& io, const std::vector<DeviceWrite>& writes) {
    if (writes.empty()) return;
    if (!io.writer) io.writer = std::make_unique<DeviceWriter>();
    for (const DeviceWrite& write : writes) io.writer->Put("", write, {}, {io.protocol->output});
}

}  // namespace platform
