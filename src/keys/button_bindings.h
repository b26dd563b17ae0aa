// The device's buttons bound to shortcuts for use while no client is connected (the settings
// file's [buttons] table). A tap binding types its shortcut when the button goes down; a hold
// binding keeps it down for as long as the button is, as a transcription player's rewind wants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class KeyInjector;
}

struct ButtonBinding {
    std::string button;       // as `tellgate sim press` names it: "play", "frwd", "f1"
    std::uint16_t pressCode;  // the device event of its press; the release is the next code
    std::int32_t hotkey;      // a hotkey code above 0
    bool hold = false;

    bool operator==(const ButtonBinding&) const = default;
};

class ButtonBindings {
  public:
    explicit ButtonBindings(std::vector<ButtonBinding> bindings = {});

    // Acts on one device event: with no client connected, a bound button's press types or holds
    // its shortcut; a release lets go of what its press holds, client or not, so that no key is
    // left down. True when the press was taken here, so the client's own binding of the button
    // does not type as well.
    bool OnEvent(std::uint16_t source, std::uint16_t code, bool clientConnected,
                 platform::KeyInjector& keys);
    // Whether an event of this code is a bound button's press or release (any thread: the bindings
    // never change).
    bool Binds(std::uint16_t code) const;
    // Lets go of every shortcut still held (the program is ending).
    void ReleaseAll(platform::KeyInjector& keys);

    // "play types q, frwd holds left+ctrl", in the order the buttons were bound; empty for none.
    std::string Summary() const;
    bool Empty() const { return bindings_.empty(); }

  private:
    struct Held {
        std::uint16_t source;
        std::uint16_t releaseCode;
        std::int32_t hotkey;
    };

    std::vector<ButtonBinding> bindings_;
    std::vector<Held> held_;
};
