/*
 * Turns device events into key events by means of a list of bindings and a list of what is down
 * now. A hold press adds an entry to held_ under its source and the code of its release; the event
 * with that pair lifts the keys and takes the entry out. ReleaseAll empties held_ of whatever got
 * no release, so it belongs after the last OnEvent.
 */
#include "keys/button_bindings.h"

#include <algorithm>

#include "keys/button_shortcut.h"
#include "keys/hotkey.h"

ButtonBindings::ButtonBindings(std::vector<ButtonBinding> bindings)
    : bindings_(std::move(bindings)) {}

bool ButtonBindings::OnEvent(std::uint16_t source, std::uint16_t code, bool clientConnected,
                             platform::KeyInjector& keys) {
    // Each source's buttons are held apart: the foot switch's play is not the microphone's.
    auto held = std::find_if(held_.begin(), held_.end(), [&](const Held& h) {
        return h.source == source && h.releaseCode == code;
    });
    // This stands before the clientConnected test: a client that connects in mid-hold would
    // otherwise leave the keys down.
    if (held != held_.end()) {
        ReleaseHotkey(keys, held->hotkey);
        held_.erase(held);
        return false;
    }
    if (clientConnected) return false;
    // Where two bindings share a press code, the first one wins.
    auto binding = std::find_if(bindings_.begin(), bindings_.end(),
                                [code](const ButtonBinding& b) { return b.pressCode == code; });
    if (binding == bindings_.end()) return false;
    if (!binding->hold) {
        SendHotkey(keys, binding->hotkey);
        return true;
    }
    const std::uint16_t releaseCode = static_cast<std::uint16_t>(code + 1);
    // A second press without its release holds nothing more: one release lets go.
    const bool alreadyHeld = std::any_of(held_.begin(), held_.end(), [&](const Held& h) {
        return h.source == source && h.releaseCode == releaseCode;
    });
    if (!alreadyHeld) {
        PressHotkey(keys, binding->hotkey);
        // The entry keeps its own copy of the hotkey, so the release needs no second lookup in
        // bindings_.
        held_.push_back({source, releaseCode, binding->hotkey});
    }
    // A repeated press counts as taken too, though it sent no keys.
    return true;
}

bool ButtonBindings::Binds(std::uint16_t code) const {
    return std::any_of(bindings_.begin(), bindings_.end(), [code](const ButtonBinding& b) {
        return b.pressCode == code || b.pressCode + 1 == code;
    });
}

void ButtonBindings::ReleaseAll(platform::KeyInjector& keys) {
    // The last held goes up first, as stacked keys do.
    for (auto held = held_.rbegin(); held != held_.rend(); ++held) ReleaseHotkey(keys, held->hotkey);
    held_.clear();
}

std::string ButtonBindings::Summary() const {
    std::string summary;
    for (const ButtonBinding& binding : bindings_) {
        if (!summary.empty()) summary += ", ";
        summary += binding.button + (binding.hold ? " holds " : " types ") +
                   ShortcutText(binding.hotkey);
    }
    return summary;
}
