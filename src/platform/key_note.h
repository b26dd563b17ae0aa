// How an injection backend tells the message log that a key cannot be typed: one line per code, the
// first time only, so a shortcut pressed again and again does not flood the log.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace platform {

// Receives one log line; the program wires it to the message log.
using KeyNoteSink = std::function<void(const std::string& line)>;

class UntypableKeys {
  public:
    explicit UntypableKeys(KeyNoteSink sink) : sink_(std::move(sink)) {}

    // Writes "ERROR - Cannot type virtual key 0x..: <why>." the first time this code fails.
    void Report(std::uint16_t virtualKey, const char* why) {
        if (reported_.test(virtualKey)) {
            return;
        }
        reported_.set(virtualKey);
        if (sink_) {
            char line[96];
            std::snprintf(line, sizeof line, "ERROR - Cannot type virtual key 0x%02X: %s.",
                          static_cast<unsigned>(virtualKey), why);
            sink_(line);
        }
    }

    // For a backend's other notes to the log; empty when nobody listens.
    const KeyNoteSink& Sink() const { return sink_; }

  private:
    KeyNoteSink sink_;
    std::bitset<0x10000> reported_;
};

}  // namespace platform
