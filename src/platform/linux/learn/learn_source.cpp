/*
 * Opens the nodes of one device and turns what they send into LearnInput entries for the learning
 * engine. Add opens each node and, for an event node, also sets up a libevdev handle and grabs it;
 * ReadAll then goes through the nodes in turn, keys by way of libevdev and reports straight from
 * the descriptor. An input names its node by index, so the list of nodes and the list of open
 * handles must stay in step.
 */
#include "platform/linux/learn/learn_source.h"

#include <errno.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/driver/evdev_source.h"
#include "platform/linux/driver/hidraw_source.h"

namespace platform {

namespace {

// Has no destructor, so copying it closes nothing; SystemLearnSource releases both handles.
// `evdev` stays null for a raw node, which is how ReadAll chooses the reader.
struct OpenNode {
    int fd = -1;
    libevdev* evdev = nullptr;
};

class SystemLearnSource final : public LearnSource {
  public:
    ~SystemLearnSource() override {
        for (OpenNode& node : open_) {
            // Null for a raw node, which libevdev_free accepts.
            libevdev_free(node.evdev);  // the grab ends with the descriptor
            ::close(node.fd);
        }
    }

    const std::vector<LearnNode>& Nodes() const override { return nodes_; }

    std::vector<int> Fds() const override {
        std::vector<int> fds;
        for (const OpenNode& node : open_) fds.push_back(node.fd);
        return fds;
    }

    bool ReadAll(std::vector<LearnInput>* inputs) override {
        bool alive = true;
        for (std::size_t i = 0; i < open_.size(); ++i) {
            // The read stands left of the && so that it runs even after an earlier node has
            // failed, and the other nodes' input is still collected.
            alive =
                (open_[i].evdev != nullptr ? ReadKeys(i, inputs) : ReadReports(i, inputs)) && alive;
        }
        return alive;
    }

    // Adds a node; false with the reason when it cannot be read.
    bool Add(const DeviceNode& info, std::string* error);

  private:
    bool ReadKeys(std::size_t index, std::vector<LearnInput>* inputs);
    bool ReadReports(std::size_t index, std::vector<LearnInput>* inputs);

    std::vector<LearnNode> nodes_;
    std::vector<OpenNode> open_;
};

bool SystemLearnSource::Add(const DeviceNode& info, std::string* error) {
    OpenNode node;
    // Non-blocking, so that a read on an empty node returns at once with EAGAIN instead of holding
    // up the other nodes.
    node.fd = ::open(info.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (node.fd < 0) {
        *error = strerror(errno);
        return false;
    }
    LearnNode learn{info, false};
    if (info.kind == DeviceNode::Kind::kEvdev) {
        int status = libevdev_new_from_fd(node.fd, &node.evdev);
        if (status < 0) {
            *error = std::string("not an event node: ") + strerror(-status);
            ::close(node.fd);
            return false;
        }
        // Its keys would otherwise also reach the focused window (the terminal this runs in).
        if ((status = libevdev_grab(node.evdev, LIBEVDEV_GRAB)) < 0) {
            // Another program holds it, and its keys go to that program alone.
            *error = std::string("cannot grab it: ") + strerror(-status);
            libevdev_free(node.evdev);
            ::close(node.fd);
            return false;
        }
    } else {
        learn.numbered = info.hid && info.hid->numbered;
    }
    // Reached only when every step above succeeded, so a refused node leaves no gap: if the first
    // of three fails, the second gets index 0 in both lists.
    nodes_.push_back(std::move(learn));
    open_.push_back(node);
    return true;
}

bool SystemLearnSource::ReadKeys(std::size_t index, std::vector<LearnInput>* inputs) {
    // The qualifier is needed: the plain name would find this member, not the free function.
    return platform::ReadKeys(open_[index].evdev, [&](std::uint16_t code, int value) {
        inputs->push_back(LearnInput::Key(index, code, value));
    });
}

bool SystemLearnSource::ReadReports(std::size_t index, std::vector<LearnInput>* inputs) {
    return platform::ReadReports(open_[index].fd, [&](std::span<const std::uint8_t> report) {
        // Copied, because a span owns no bytes and the input outlives this call.
        inputs->push_back(LearnInput::Report(index, {report.begin(), report.end()}));
    });
}

}  // namespace

std::unique_ptr<LearnSource> OpenLearnSource(const std::vector<DeviceNode>& nodes,
                                             std::vector<std::string>* notes) {
    auto source = std::make_unique<SystemLearnSource>();
    for (const DeviceNode& node : nodes) {
        std::string error;
        if (!source->Add(node, &error))
            notes->push_back("cannot read " + node.devnode + ": " + error);
    }
    if (source->Nodes().empty()) return nullptr;
    return source;
}

}  // namespace platform
