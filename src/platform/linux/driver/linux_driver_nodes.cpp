// Carrying out what the device table says: nodes opened (grabbed or not) and closed, followed for
// another try after a failure, protocols started, lamps shown, lines logged. The answers to an
// open or a protocol's start go back to the table, and what it says then is carried out in turn.
#include <errno.h>

#include <deque>

#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace platform {

namespace {

// What an event node that is only held reads with: nothing.
const Profile& HeldOnly() {
    static const Profile held;
    return held;
}

}  // namespace

void LinuxDriver::Do(DeviceTable::Actions actions) {
    // In order, each answer's actions after those already due, so that the log reads as the
    // table said it.
    std::deque<DeviceAction> due(std::make_move_iterator(actions.begin()),
                                 std::make_move_iterator(actions.end()));
    while (!due.empty()) {
        DeviceAction action = std::move(due.front());
        due.pop_front();
        DeviceTable::Actions next = Carry(action);
        due.insert(due.end(), std::make_move_iterator(next.begin()),
                   std::make_move_iterator(next.end()));
    }
}

DeviceTable::Actions LinuxDriver::Carry(const DeviceAction& action) {
    using Kind = DeviceAction::Kind;
    switch (action.kind) {
        case Kind::kOpen:
            return OpenNodeOf(action);
        case Kind::kClose:
            if (auto io = io_.find(action.key); io != io_.end() && io->second.protocol &&
                                                io->second.protocol->syspath == action.syspath) {
                DropProtocol(io->second);
            }
            CloseNode(action.syspath);
            break;
        case Kind::kFollow:
            retry_->Follow(action.syspath, action.node.devnode);
            break;
        case Kind::kForget:
            retry_->Forget(action.syspath);
            break;
        case Kind::kAsk:
            return table_.Asked(action.key, StartProtocol(action.key, action.syspath));
        case Kind::kShowLamp:
            ShowLamp(action.key);
            break;
        case Kind::kEnd:
            if (auto io = io_.find(action.key); io != io_.end()) {
                StopBlinking(io->second);
                DropProtocol(io->second);
                io_.erase(io);
            }
            break;
        case Kind::kLog:
            Log(action.text);
            break;
        case Kind::kPresence:
            if (onPresenceChange_) onPresenceChange_(action.present);
            break;
    }
    return {};
}

DeviceTable::Actions LinuxDriver::OpenNodeOf(const DeviceAction& action) {
    std::string error;
    int errorNumber = 0;
    std::unique_ptr<NodeSource> source =
        options_.openNode(action.node, action.grab, &error, &errorNumber);
    if (!source) {
        return table_.OpenFailed(action.syspath, error,
                                 errorNumber == EACCES || errorNumber == EPERM,
                                 errorNumber == ENOENT || errorNumber == ENODEV);
    }
    const DeviceTable::Node* node = table_.FindNode(action.syspath);
    const Profile& profile = node != nullptr && node->profile ? *node->profile : HeldOnly();
    OpenNode& open = nodes_[action.syspath];
    open.source = std::move(source);
    open.tracker = std::make_unique<ButtonTracker>(profile);
    Watch(action.syspath, open);
    return table_.Opened(action.syspath);
}

void LinuxDriver::CloseNode(const std::string& syspath) {
    auto at = nodes_.find(syspath);
    if (at == nodes_.end()) return;
    Unwatch(at->second);
    // A button held while its node went is let go, so that no press is left hanging.
    Post(at->second.tracker->ReleaseAll());
    nodes_.erase(at);
}

}  // namespace platform
