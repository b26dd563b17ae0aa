// Blocking pauses of the calling thread, behind a seam so that tests run the lamp self-test at
// once.
#pragma once

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Blocks the calling thread for the given time (Sleep).
    virtual void Sleep(unsigned milliseconds) = 0;
};

// The real clock.
Clock& SystemClock();

}  // namespace platform
