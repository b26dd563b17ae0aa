// The three modes of vdev; main.cpp parses the command line into these.
#pragma once

#include <linux/input.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vdev {

struct UinputOptions {
    std::string name = "vdev uinput device";
    std::uint16_t bus = BUS_USB, vendor = 0, product = 0, version = 1;
    std::vector<std::string> keys, leds;
};
// Creates the device, prints "event NODE" and "ready", then serves commands until "quit" or EOF.
int RunUinput(const UinputOptions& options);

struct UhidOptions {
    std::string name = "vdev uhid device", phys, uniq, descriptor;
    std::uint16_t bus = BUS_USB, vendor = 0, product = 0, version = 1;
    // PREFIX=HEX: an output report that begins with PREFIX is answered with the input report HEX.
    std::vector<std::string> answers;
};
// Creates the device, prints "hidraw NODE", "event NODE"s and "ready", then serves until "quit".
int RunUhid(const UhidOptions& options);

struct ReadOptions {
    std::string node, name;
    int count = -1;              // stop after this many events; -1: no limit
    double timeoutSeconds = -1;  // stop after this long; -1: no limit
    bool grab = false, all = false;
};
// Prints "ready", then one line per key event ("KEY_A 1") until the count or the timeout.
int RunRead(const ReadOptions& options);

// Opens a hidraw node, prints "ready NODE" and "input HEX" for each report read, and serves
// commands: write HEX, set_feature HEX, get_feature RNUM [SIZE] (prints "feature HEX"), quit.
int RunHidraw(const std::string& node);

// Writes one LED state to an event node, as a program that sets a device's lamps does.
int SetLed(const std::string& node, const std::string& led, int value);

}  // namespace vdev
