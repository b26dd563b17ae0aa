// A device profile: how Tellgate recognises one kind of dictation device on Linux, what its buttons
// send, how its lamps are set and what switches its direct mode. One TOML file per kind of device.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One button of Tellgate (a name of `tellgate sim press`) and what the device sends for it: an
// evdev key, or a bit of a raw HID report.
struct ButtonTrigger {
    std::string button;       // "record"
    std::uint16_t pressCode;  // the event code of the press; the release is the next code
    std::uint16_t source;     // 1 microphone, 2 foot switch
    bool raw = false;
    std::uint16_t key = 0;  // evdev: the EV_KEY code
    int reportId = 0;       // raw: the report id (0: a device without numbered reports)
    std::size_t byte = 0;   // raw: the offset in the report as the raw node delivers it
    std::uint8_t mask = 0;  // raw: the button is down while any of these bits is set
    // raw: the button counts only in reports whose bytes begin so (after the report id, where the
    // button names one); other reports say nothing about it. Empty: every report.
    std::vector<std::uint8_t> prefix{};
    // Its release has no name in the event table (the function buttons), so it sends nothing.
    bool silentRelease = false;
};

// What to write to show a lamp state (or to switch direct mode): a raw output or feature report,
// or a set of evdev LEDs to light (the profile's other LEDs go off).
struct DeviceWrite {
    enum class Kind { kOutput, kFeature, kLeds };
    Kind kind = Kind::kOutput;
    std::vector<std::uint8_t> bytes;  // output, feature: the report, its id first
    std::vector<std::uint16_t> leds;  // leds: the EV_LED codes to light
};

struct DeviceMatch {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::optional<int> interface;  // USB interface number
    std::string nameContains;      // empty: any name
    // A top-level HID collection the node's report descriptor must have; the usage is optional.
    std::optional<std::uint16_t> usagePage{};
    std::optional<std::uint16_t> usage{};
};

struct Profile {
    std::string name;  // the file name without .toml: a user's file of the same name overrides
    std::string path;
    DeviceMatch match;
    std::optional<int> modelRow;  // the row of the model table this device counts as
    bool grab = true;
    std::vector<ButtonTrigger> buttons;
    std::map<std::uint32_t, DeviceWrite> lamps;  // by lamp state (LED_REC...)
    unsigned blinkMs = 500;  // half a period of a blink that Tellgate makes itself
    std::optional<DeviceWrite> directModeOn;
    std::optional<DeviceWrite> directModeOff;
    std::string protocol;  // the protocol hook its raw nodes run (protocol_hook.h); empty: none

    // Every LED any lamp state lights, so that a state can put out the others.
    std::vector<std::uint16_t> AllLeds() const;
    // Whether its raw buttons and reports assume numbered reports (a report id other than 0);
    // none when it reads and writes no raw report.
    std::optional<bool> NumbersReports() const;
};

struct ProfileResult {
    std::optional<Profile> profile;
    std::string error;  // "PATH:LINE:COLUMN: KEY: what is wrong" when there is no profile
};

// Parses one profile. `path` names it in errors and gives it its name; `modelRows` is the size of
// the model table.
ProfileResult ParseProfile(const std::string& text, const std::string& path, std::size_t modelRows);

// The lamp state of a client word, as profiles name them ("rec" for LED_REC); none for others.
std::optional<std::uint32_t> LampStateFromWord(const std::string& word);
// The steady state that a blinking state blinks (LED_REC for LED_REC_BLINK), or 0.
std::uint32_t SteadyLampState(std::uint32_t state);

}  // namespace platform
