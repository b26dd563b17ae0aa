// The bytes that wait for a client's socket to take them, up to a limit.
#pragma once

#include <cstddef>
#include <string>

class OutgoingBuffer {
  public:
    explicit OutgoingBuffer(std::size_t limit) : limit_(limit) {}

    // Whether `length` more bytes stay within the limit.
    bool Fits(std::size_t length) const { return Size() + length <= limit_; }
    void Append(const char* data, std::size_t length) { bytes_.append(data, length); }
    const char* Data() const { return bytes_.data() + head_; }
    std::size_t Size() const { return bytes_.size() - head_; }
    bool Empty() const { return Size() == 0; }
    // Drops the first `length` bytes, which the socket has taken.
    void Consume(std::size_t length);
    // Drops everything and gives the memory back.
    void Clear();

  private:
    std::size_t limit_;
    std::string bytes_;
    std::size_t head_ = 0;  // where the bytes not yet taken begin
};
