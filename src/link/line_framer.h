// Cuts a client's byte stream into the lines that the line handler gets.
#pragma once

#include <cstddef>

#include "link/protocol.h"

class LineFramer {
  public:
    // Takes received bytes and calls deliver(const char* line) for each line they complete, in
    // order. A line ends with its line feed or after 255 bytes, and is handed over as a C text,
    // so up to its first NUL. When deliver returns false the rest of the bytes is dropped.
    template <typename Deliver>
    void Feed(const char* data, std::size_t length, Deliver deliver) {
        for (std::size_t i = 0; i < length; ++i) {
            line_[stored_++] = data[i];
            if (data[i] != '\n' && stored_ < kReceiveBufferSize - 1) continue;
            line_[stored_] = '\0';
            stored_ = 0;
            if (!deliver(static_cast<const char*>(line_))) return;
        }
    }
    // Whether a line has begun but not ended.
    bool Pending() const { return stored_ > 0; }
    // Drops a line begun but not ended, as when the stream ends.
    void Clear() { stored_ = 0; }

  private:
    char line_[kReceiveBufferSize];
    int stored_ = 0;
};
