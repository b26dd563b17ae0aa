// Shared pieces of vdev, the virtual-device tool that the machine's test scripts drive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vdev {

// Prints one line to standard output and flushes it, so that a shell waiting for it sees it now.
void Say(const std::string& line);
// Prints "vdev: MESSAGE" to standard error.
void Complain(const std::string& message);

// "0911:149a" to its two numbers; nullopt when it is not two hex words.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseId(const std::string& text);
// Hex digits (spaces allowed between bytes) to bytes; nullopt on an odd count or a non-hex digit.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text);
// Bytes to lowercase hex without separators.
std::string ToHex(const std::uint8_t* data, std::size_t size);
// An evdev code by its name for this type (KEY_F14, BTN_LEFT, LED_NUML); nullopt when unknown.
std::optional<unsigned> CodeByName(unsigned type, const std::string& name);

// Calls onLine for each line of standard input and onDevice when deviceFd is readable, until a
// callback returns false or standard input ends. Returns the process's exit status.
int Serve(int deviceFd, const std::function<bool(const std::string&)>& onLine,
          const std::function<bool()>& onDevice);

// The first word of a line, and the rest after one space.
std::pair<std::string, std::string> SplitWord(const std::string& line);

// Polls check every 10 ms until it gives a value or the bound passes.
std::optional<std::string> WaitFor(const std::function<std::optional<std::string>()>& check,
                                   std::chrono::milliseconds bound);

}  // namespace vdev
