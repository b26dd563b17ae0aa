// Learning a device: Tellgate's buttons are asked for one at a time, and what the device's nodes
// send while each is pressed says what that button sends. Free of any I/O and of the device
// libraries (the names of evdev keys come in), so that the terminal's `tellgate learn` and the
// window's Learn... run the same logic, the window without mapping libevdev, and a test can feed
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/devices/device_node.h"
#include "platform/linux/learn/report_taps.h"

namespace platform {

// One node of the device being learned.
struct LearnNode {
    DeviceNode info;
    bool numbered = false;  // raw: its reports begin with their id
};

// One thing read from a node: an EV_KEY event of an event node, or a report of a raw node.
struct LearnInput {
    std::size_t node = 0;  // index in the engine's nodes
    bool key = false;
    std::uint16_t code = 0;  // key: the EV_KEY code
    int value = 0;           // key: 1 down, 0 up, 2 repeat
    std::vector<std::uint8_t> report;

    static LearnInput Key(std::size_t node, std::uint16_t code, int value) {
        return {node, true, code, value, {}};
    }
    static LearnInput Report(std::size_t node, std::vector<std::uint8_t> bytes) {
        return {node, false, 0, 0, std::move(bytes)};
    }
};

struct LearnedButton {
    std::string button;  // "record"
    std::size_t node = 0;
    bool raw = false;
    std::uint16_t key = 0;  // evdev
    ReportTap tap;          // raw
};

// The name of an EV_KEY code as a profile writes it ("KEY_F14"); null for a code without one.
using KeyNames = std::function<const char*(std::uint16_t code)>;
// libevdev's names (in the driver's library).
const char* EvdevKeyName(std::uint16_t code);

class LearnEngine {
  public:
    explicit LearnEngine(std::vector<LearnNode> nodes, KeyNames keyName = EvdevKeyName);

    const std::vector<LearnNode>& Nodes() const { return nodes_; }
    // The button asked for now; none once every button has been asked for.
    std::optional<std::string> Asking() const;
    // Leaves the button asked for out and asks for the next.
    void Skip();
    // Everything the nodes had to read at one time (each node read until it had nothing more).
    // Once the press of the button asked for has ended on every node that saw it, that button is
    // learned, returned, and the next one asked for.
    std::optional<LearnedButton> Read(const std::vector<LearnInput>& inputs);
    const std::vector<LearnedButton>& Learned() const { return learned_; }

    // What a learned button sends, as the profile writes it: key = "KEY_F14", or the report bit.
    std::string TriggerText(const LearnedButton& button) const;
    // The first byte that reports must begin with for a raw button to count in them: where the
    // node's reports differ in their first byte and no button lives in that byte.
    std::optional<std::uint8_t> Selector(const LearnedButton& button) const;
    // The profile of the device with the buttons learned so far.
    std::string ProfileText(bool footSwitch) const;

  private:
    struct KeyState {
        std::map<std::uint16_t, unsigned> down;  // key -> the button asked for when it went down
        std::vector<std::uint16_t> taps;         // went down and up for the button asked for
    };

    void NextButton();
    // The HID collection that the nodes carrying the learned buttons have and another raw node of
    // the device lacks: the profile then matches it, not the device's other interfaces.
    std::optional<HidCollection> OwnCollection() const;
    bool KeyHeld() const;
    std::optional<LearnedButton> Choose() const;

    std::vector<LearnNode> nodes_;
    KeyNames keyName_;
    std::vector<std::string> buttons_;
    std::size_t asking_ = 0;
    std::vector<KeyState> keys_;       // by node
    std::vector<ReportTaps> reports_;  // by node
    std::vector<LearnedButton> learned_;
};

// The name `tellgate learn` offers for a device's profile: its name and ids,
// "foot-switch-05f3-00ff".
std::string DefaultProfileName(const DeviceNode& node);

}  // namespace platform
