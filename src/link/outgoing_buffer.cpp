#include "link/outgoing_buffer.h"

namespace {
// Taken bytes are moved out of the way only once they are this many and half the buffer, so a
// client that reads in small pieces does not cost a copy of the whole buffer for each.
constexpr std::size_t kCompactAfter = 4096;
}  // namespace

void OutgoingBuffer::Consume(std::size_t length) {
    head_ += length;
    if (head_ >= bytes_.size()) {
        bytes_.clear();
        head_ = 0;
    } else if (head_ >= kCompactAfter && head_ * 2 >= bytes_.size()) {
        bytes_.erase(0, head_);
        head_ = 0;
    }
}

void OutgoingBuffer::Clear() {
    std::string().swap(bytes_);
    head_ = 0;
}
