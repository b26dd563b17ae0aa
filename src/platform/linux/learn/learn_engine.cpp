#include "platform/linux/learn/learn_engine.h"

#include <stdio.h>

#include <algorithm>
#include <cctype>

#include "platform/core/escape.h"
#include "platform/sim/sim_buttons.h"

namespace platform {

LearnEngine::LearnEngine(std::vector<LearnNode> nodes, KeyNames keyName)
    : nodes_(std::move(nodes)),
      keyName_(std::move(keyName)),
      buttons_(ButtonNameList()),
      keys_(nodes_.size()) {
    for (const LearnNode& node : nodes_) reports_.emplace_back(node.numbered);
}

std::optional<std::string> LearnEngine::Asking() const {
    if (asking_ >= buttons_.size()) return std::nullopt;
    return buttons_[asking_];
}

void LearnEngine::Skip() {
    if (asking_ < buttons_.size()) NextButton();
}

void LearnEngine::NextButton() {
    ++asking_;
    for (KeyState& keys : keys_) keys.taps.clear();
    for (ReportTaps& reports : reports_) reports.NextButton();
}

std::optional<LearnedButton> LearnEngine::Read(const std::vector<LearnInput>& inputs) {
    if (!Asking()) return std::nullopt;
    auto button = static_cast<unsigned>(asking_);
    for (const LearnInput& input : inputs) {
        if (input.node >= nodes_.size()) continue;
        if (!input.key) {
            reports_[input.node].Add(input.report);
            continue;
        }
        // A key without a name cannot be written in a profile.
        if (keyName_(input.code) == nullptr) continue;
        KeyState& keys = keys_[input.node];
        if (input.value == 1) {
            keys.down.try_emplace(input.code, button);
        } else if (input.value == 0) {
            auto down = keys.down.find(input.code);
            if (down == keys.down.end()) continue;  // held since before it was opened
            if (down->second == button) keys.taps.push_back(input.code);
            keys.down.erase(down);
        }
    }
    // Not while a key pressed for this button is still down: its release would come as the next
    // button's press, and an event node's key is preferred to the raw bit of the same press.
    if (KeyHeld()) return std::nullopt;
    std::optional<LearnedButton> learned = Choose();
    if (!learned) return std::nullopt;
    learned->button = buttons_[asking_];
    learned_.push_back(*learned);
    NextButton();
    return learned;
}

bool LearnEngine::KeyHeld() const {
    auto button = static_cast<unsigned>(asking_);
    return std::any_of(keys_.begin(), keys_.end(), [button](const KeyState& keys) {
        return std::any_of(keys.down.begin(), keys.down.end(),
                           [button](const auto& down) { return down.second == button; });
    });
}

std::optional<LearnedButton> LearnEngine::Choose() const {
    for (std::size_t node = 0; node < nodes_.size(); ++node) {
        if (!keys_[node].taps.empty()) {
            LearnedButton learned;
            learned.node = node;
            learned.key = keys_[node].taps.front();
            return learned;
        }
    }
    // A bit after the first byte first: while such a press may be held, a change of the first
    // byte is more likely a report of another kind than a button.
    for (bool inLeadByte : {false, true}) {
        for (std::size_t node = 0; node < nodes_.size(); ++node) {
            const ReportTaps& reports = reports_[node];
            if (inLeadByte && reports.HeldAfterLeadByte()) continue;
            for (const ReportTap& tap : reports.Taps()) {
                if (tap.inLeadByte != inLeadByte) continue;
                LearnedButton learned;
                learned.node = node;
                learned.raw = true;
                learned.tap = tap;
                return learned;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> LearnEngine::Selector(const LearnedButton& button) const {
    if (!button.raw || button.tap.inLeadByte || !reports_[button.node].LeadByteVaries()) {
        return std::nullopt;
    }
    // A button learned in the first byte shows that byte is data, not the kind of the report.
    for (const LearnedButton& other : learned_) {
        if (other.raw && other.node == button.node && other.tap.inLeadByte) return std::nullopt;
    }
    return button.tap.leadByte;
}

std::string LearnEngine::TriggerText(const LearnedButton& button) const {
    if (!button.raw) {
        return "key = \"" + std::string(keyName_(button.key)) + "\"";
    }
    char text[96];
    std::snprintf(text, sizeof text, "report = %d, byte = %zu, mask = 0x%02x", button.tap.reportId,
                  button.tap.byte, button.tap.mask);
    std::string trigger = text;
    if (std::optional<std::uint8_t> selector = Selector(button)) {
        std::snprintf(text, sizeof text, ", report_prefix = \"%02x\"", *selector);
        trigger += text;
    }
    return trigger;
}

std::optional<HidCollection> LearnEngine::OwnCollection() const {
    if (learned_.empty()) return std::nullopt;
    const std::optional<HidDescriptor>& hid = nodes_[learned_.front().node].info.hid;
    if (!hid || hid->collections.empty()) return std::nullopt;
    for (const LearnedButton& button : learned_) {
        if (nodes_[button.node].info.hid != hid) return std::nullopt;
    }
    // The collection of the buttons' report, else the first.
    const HidCollection* own = &hid->collections.front();
    for (const LearnedButton& button : learned_) {
        if (!button.raw || button.tap.reportId == 0) continue;
        for (const HidCollection& collection : hid->collections) {
            const std::vector<std::uint8_t>& ids = collection.reportIds;
            if (std::find(ids.begin(), ids.end(), button.tap.reportId) != ids.end())
                own = &collection;
        }
    }
    // Worth naming only where another raw node of the device lacks it.
    for (const LearnNode& node : nodes_) {
        if (node.info.kind == DeviceNode::Kind::kHidraw &&
            !(node.info.hid && node.info.hid->Has(own->usagePage, own->usage))) {
            return *own;
        }
    }
    return std::nullopt;
}

std::string LearnEngine::ProfileText(bool footSwitch) const {
    const DeviceNode& device = nodes_.front().info;
    char ids[160];
    std::snprintf(ids, sizeof ids, "[match]\nvendor = 0x%04x\nproduct = 0x%04x\n", device.vendor,
                  device.product);
    std::string match = ids;
    if (std::optional<HidCollection> own = OwnCollection()) {
        // The device's other interfaces have reports of their own, which these bytes do not fit.
        std::snprintf(ids, sizeof ids,
                      "# The interface whose reports carry the buttons.\nusage_page = 0x%04X\n"
                      "usage = 0x%04X\n",
                      own->usagePage, own->usage);
        match += ids;
    }
    // The device's name is its own text: escaped, it stays within the comment's line.
    std::string text = "# Written by `tellgate learn` for " + EscapeControlBytes(device.name) +
                       " (" + VendorProduct(device.vendor, device.product) +
                       ").\n# The template beside the shipped profiles describes every key, lamps "
                       "included.\n"
                       "# The row of the model table it counts as, so that \"status\" finds it: a\n"
                       "# row that needs no direct mode (a foot switch's is the shipped one's).\n"
                       "model = " +
                       std::string(footSwitch ? "3" : "7") + "\n" +
                       std::string(footSwitch ? "source = \"foot switch\"\n" : "") + "\n" + match +
                       "\n[buttons]\n";
    for (const LearnedButton& button : learned_) {
        text += button.button + " = { " + TriggerText(button) + " }\n";
    }
    return text;
}

std::string DefaultProfileName(const DeviceNode& node) {
    std::string name;
    for (char c : node.name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x-%04x", node.vendor, node.product);
    return name.empty() ? std::string(ids) : name + "-" + ids;
}

}  // namespace platform
