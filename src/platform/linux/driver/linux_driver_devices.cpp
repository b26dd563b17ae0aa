// Devices coming and going as udev tells, and each open node read on the UI thread's loop, its
// buttons posted to the activated window.
#include "platform/dialog.h"
#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace platform {

void LinuxDriver::ReadChanges() {
    for (const NodeChange& change : watch_->Changes()) {
        if (change.added) {
            Do(table_.Added(change.node));
        } else {
            RemoveNode(change.node.syspath);
        }
    }
}

void LinuxDriver::RemoveNode(const std::string& syspath) {
    std::string key;
    if (table_.FindNode(syspath, &key) != nullptr) {
        // A protocol cut short by its node's going says what it learned, before the device goes.
        auto io = io_.find(key);
        if (io != io_.end() && io->second.protocol && io->second.protocol->syspath == syspath) {
            FinishProtocol(key);
        }
    }
    CloseNode(syspath);
    Do(table_.Removed(syspath));
}

void LinuxDriver::RetryDue() {
    for (const std::string& syspath : retry_->Due()) Do(table_.RetryDue(syspath));
}

void LinuxDriver::ReadNode(std::string syspath) {
    auto at = nodes_.find(syspath);
    if (at == nodes_.end()) return;
    std::vector<DeviceEvent> events;
    bool alive = at->second.source->Read(*at->second.tracker, &events);
    Post(events);
    if (!alive) RemoveNode(syspath);
}

void LinuxDriver::Watch(const std::string& syspath, const OpenNode& node) {
    if (window_ == nullptr) return;
    shell_->WatchDescriptor(node.source->Fd(), [this, syspath] { ReadNode(syspath); });
}

void LinuxDriver::Unwatch(const OpenNode& node) {
    if (shell_ != nullptr) shell_->UnwatchDescriptor(node.source->Fd());
}

void LinuxDriver::Post(const std::vector<DeviceEvent>& events) {
    if (window_ == nullptr) return;
    for (const DeviceEvent& event : events)
        window_->PostMessage(WM_DICT_NOTIFY, 0, DictNotifyParam(event.source, event.code));
}

}  // namespace platform
