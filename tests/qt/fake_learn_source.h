// A device being learned, played by the test: what it pushes becomes readable on an eventfd, as a
// node's reports become readable on the node.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/linux/learn/learn_source.h"

class FakeLearnSource final : public platform::LearnSource {
  public:
    // `*released` is set when learning lets go of the device.
    FakeLearnSource(std::vector<platform::LearnNode> nodes, bool* released)
        : nodes_(std::move(nodes)),
          fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          released_(released) {}
    ~FakeLearnSource() override {
        ::close(fd_);
        *released_ = true;
    }

    const std::vector<platform::LearnNode>& Nodes() const override { return nodes_; }
    std::vector<int> Fds() const override { return {fd_}; }
    bool ReadAll(std::vector<platform::LearnInput>* inputs) override {
        std::uint64_t count;
        (void)!::read(fd_, &count, sizeof count);
        inputs->insert(inputs->end(), pending_.begin(), pending_.end());
        pending_.clear();
        return !gone_;
    }

    // What the device's nodes send next, readable at once.
    void Push(std::vector<platform::LearnInput> inputs) {
        pending_.insert(pending_.end(), inputs.begin(), inputs.end());
        Signal();
    }
    // The device is pulled out.
    void Pull() {
        gone_ = true;
        Signal();
    }

  private:
    void Signal() {
        std::uint64_t one = 1;
        (void)!::write(fd_, &one, sizeof one);
    }

    std::vector<platform::LearnNode> nodes_;
    std::vector<platform::LearnInput> pending_;
    int fd_;
    bool* released_;
    bool gone_ = false;
};
