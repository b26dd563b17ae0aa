// The pause before accepting again after the system ran short of descriptors or memory: trying
// again at once would only spin. It doubles with each failure in a row, up to a second, and starts
// afresh once a connection has been taken.
#pragma once

#include <algorithm>

namespace platform {

class AcceptBackOff {
  public:
    // The pause to take after one more such failure, in milliseconds.
    int NextPauseMs() {
        const int pause = pauseMs_;
        pauseMs_ = std::min(pauseMs_ * 2, kLongestPauseMs);
        return pause;
    }
    // A connection was taken: the next failure pauses briefly again.
    void Reset() { pauseMs_ = kFirstPauseMs; }

  private:
    static constexpr int kFirstPauseMs = 10;
    static constexpr int kLongestPauseMs = 1000;
    int pauseMs_ = kFirstPauseMs;
};

}  // namespace platform
