// Reads a device profile with toml++. Every mistake is reported once, with the place it was found
// and the key it concerns, so that a user can fix the file without guessing.
#include "platform/linux/profiles/profile.h"

#include <libevdev/libevdev.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/core/config_toml.h"
#include "platform/core/escape.h"
#include "platform/dict_driver.h"
#include "platform/linux/driver/protocol_hook.h"
#include "platform/sim/sim_buttons.h"

namespace platform {

namespace {

struct ProfileError {
    toml::source_region where;
    std::string key;
    std::string what;
};

[[noreturn]] void Fail(const toml::node& node, const std::string& key, const std::string& what) {
    throw ProfileError{node.source(), key, what};
}

std::string Join(const std::string& prefix, std::string_view key) {
    return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

const toml::table& TableAt(const toml::node& node, const std::string& key) {
    if (const toml::table* table = node.as_table()) return *table;
    Fail(node, key, "expected a table");
}

// Every key of `table` must be one of `known`: a misspelt key would otherwise be ignored silently.
void OnlyKeys(const toml::table& table, const std::string& prefix,
              std::initializer_list<std::string_view> known) {
    for (auto&& [key, node] : table) {
        if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
        std::string list;
        for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
        throw ProfileError{key.source(), Join(prefix, key.str()),
                           "unknown key (expected one of: " + list + ")"};
    }
}

std::int64_t Integer(const toml::node& node, const std::string& key, std::int64_t min,
                     std::int64_t max) {
    const toml::value<std::int64_t>* value = node.as_integer();
    if (value == nullptr || value->get() < min || value->get() > max) {
        Fail(node, key,
             "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return value->get();
}

std::string String(const toml::node& node, const std::string& key) {
    const toml::value<std::string>* value = node.as_string();
    if (value == nullptr) Fail(node, key, "expected a string");
    return value->get();
}

const toml::node& Required(const toml::table& table, const std::string& prefix,
                           std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) Fail(table, Join(prefix, key), "missing");
    return *node;
}

std::uint16_t Source(const toml::node& node, const std::string& key) {
    std::string text = String(node, key);
    if (text == "microphone") return kSourceMicrophone;
    if (text == "foot switch") return kSourceFootSwitch;
    Fail(node, key, "expected \"microphone\" or \"foot switch\", not \"" + text + "\"");
}

std::vector<std::uint8_t> HexBytes(const toml::node& node, const std::string& key) {
    std::istringstream words(String(node, key));
    std::vector<std::uint8_t> bytes;
    for (std::string word; words >> word;) {
        bool hex = word.size() <= 2 && std::all_of(word.begin(), word.end(), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                   });
        if (!hex)
            Fail(node, key,
                 "expected bytes as two hex digits each (\"02 01\"), not '" + word + "'");
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

std::vector<std::uint8_t> ReportBytes(const toml::node& node, const std::string& key) {
    std::vector<std::uint8_t> bytes = HexBytes(node, key);
    if (bytes.empty()) Fail(node, key, "expected at least one byte");
    return bytes;
}

std::uint16_t EventCode(const toml::node& node, const std::string& key, unsigned type,
                        const char* what) {
    std::string name = String(node, key);
    int code = libevdev_event_code_from_name(type, name.c_str());
    if (code < 0) Fail(node, key, "no " + std::string(what) + " named '" + name + "'");
    return static_cast<std::uint16_t>(code);
}

DeviceWrite Write(const toml::node& node, const std::string& key) {
    const toml::table& table = TableAt(node, key);
    OnlyKeys(table, key, {"output", "feature", "leds"});
    if (table.size() != 1) Fail(node, key, "expected exactly one of output, feature, leds");
    DeviceWrite write;
    if (const toml::node* bytes = table.get("output")) {
        write.bytes = ReportBytes(*bytes, key + ".output");
    } else if (const toml::node* feature = table.get("feature")) {
        write.kind = DeviceWrite::Kind::kFeature;
        write.bytes = ReportBytes(*feature, key + ".feature");
    } else {
        write.kind = DeviceWrite::Kind::kLeds;
        const toml::node& leds = *table.get("leds");
        const toml::array* array = leds.as_array();
        if (array == nullptr) Fail(leds, key + ".leds", "expected a list of LED names");
        for (const toml::node& led : *array) {
            write.leds.push_back(EventCode(led, key + ".leds", EV_LED, "LED"));
        }
    }
    return write;
}

DeviceMatch Match(const toml::node& node) {
    const toml::table& table = TableAt(node, "match");
    OnlyKeys(table, "match", {"vendor", "product", "interface", "name", "usage_page", "usage"});
    DeviceMatch match;
    match.vendor = static_cast<std::uint16_t>(
        Integer(Required(table, "match", "vendor"), "match.vendor", 0, 0xFFFF));
    match.product = static_cast<std::uint16_t>(
        Integer(Required(table, "match", "product"), "match.product", 0, 0xFFFF));
    if (const toml::node* n = table.get("interface")) {
        match.interface = static_cast<int>(Integer(*n, "match.interface", 0, 255));
    }
    if (const toml::node* n = table.get("name")) match.nameContains = String(*n, "match.name");
    if (const toml::node* n = table.get("usage_page")) {
        match.usagePage = static_cast<std::uint16_t>(Integer(*n, "match.usage_page", 0, 0xFFFF));
    }
    if (const toml::node* n = table.get("usage")) {
        // A usage means something only on its page: usage 1 is a pointer on one, a vendor's
        // collection on another.
        if (!match.usagePage) Fail(*n, "match.usage", "needs usage_page as well");
        match.usage = static_cast<std::uint16_t>(Integer(*n, "match.usage", 0, 0xFFFF));
    }
    return match;
}

// What a button inherits from the top of its profile unless it says otherwise.
struct ButtonDefaults {
    std::uint16_t source = kSourceMicrophone;
    std::vector<std::uint8_t> prefix;
};

// The event table names the presses of the function buttons only: a release would be "Error".
bool ReleaseHasNoName(std::string_view button) {
    return button == "f1" || button == "f2" || button == "f3" || button == "f4";
}

ButtonTrigger Button(std::string_view name, const toml::node& node,
                     const ButtonDefaults& defaults) {
    std::string key = Join("buttons", name);
    std::optional<std::uint16_t> code = ButtonEventCode(std::string(name), true);
    if (!code) Fail(node, key, "no button of that name (buttons: " + ButtonNames() + ")");
    const toml::table& table = TableAt(node, key);
    OnlyKeys(table, key, {"key", "report", "report_prefix", "byte", "mask", "source"});
    ButtonTrigger trigger{std::string(name), *code, defaults.source};
    trigger.silentRelease = ReleaseHasNoName(name);
    if (const toml::node* n = table.get("source")) trigger.source = Source(*n, key + ".source");
    const toml::node* evdevKey = table.get("key");
    bool raw = table.contains("byte") || table.contains("mask") || table.contains("report") ||
               table.contains("report_prefix");
    if ((evdevKey != nullptr) == raw) {
        Fail(node, key, "expected either key (an evdev key) or byte and mask (a raw report bit)");
    }
    if (evdevKey != nullptr) {
        trigger.key = EventCode(*evdevKey, key + ".key", EV_KEY, "evdev key");
        return trigger;
    }
    trigger.raw = true;
    if (const toml::node* n = table.get("report")) {
        trigger.reportId = static_cast<int>(Integer(*n, key + ".report", 0, 255));
    }
    trigger.prefix = defaults.prefix;
    if (const toml::node* n = table.get("report_prefix")) {
        trigger.prefix = HexBytes(*n, key + ".report_prefix");
    }
    trigger.byte =
        static_cast<std::size_t>(Integer(Required(table, key, "byte"), key + ".byte", 0, 4095));
    trigger.mask =
        static_cast<std::uint8_t>(Integer(Required(table, key, "mask"), key + ".mask", 1, 255));
    return trigger;
}

void Lamps(const toml::node& node, Profile& profile) {
    const toml::table& table = TableAt(node, "lamps");
    for (auto&& [word, value] : table) {
        std::string key = Join("lamps", word.str());
        if (word.str() == "blink_ms") {
            profile.blinkMs = static_cast<unsigned>(Integer(value, key, 20, 10000));
            continue;
        }
        std::optional<std::uint32_t> state = LampStateFromWord(std::string(word.str()));
        if (!state) {
            throw ProfileError{word.source(), key,
                               "unknown lamp state (expected off, rec, recbl, ins, insbl, cmd, "
                               "cmdbl or blink_ms)"};
        }
        profile.lamps[*state] = Write(value, key);
    }
    // Every other state falls back to off, so without it a lamp could never go out.
    if (!profile.lamps.empty() && profile.lamps.count(LED_OFF) == 0) {
        Fail(node, "lamps.off", "missing (needed once any lamp is given)");
    }
}

Profile Parse(const toml::table& root, const std::string& path, std::size_t modelRows) {
    OnlyKeys(root, "",
             {"match", "model", "grab", "source", "report_prefix", "protocol", "buttons", "lamps",
              "direct_mode"});
    Profile profile;
    profile.path = path;
    profile.name = std::filesystem::path(path).stem().string();
    profile.match = Match(Required(root, "", "match"));
    if (const toml::node* n = root.get("model")) {
        profile.modelRow =
            static_cast<int>(Integer(*n, "model", 0, static_cast<std::int64_t>(modelRows) - 1));
    }
    if (const toml::node* n = root.get("grab")) {
        const toml::value<bool>* grab = n->as_boolean();
        if (grab == nullptr) Fail(*n, "grab", "expected true or false");
        profile.grab = grab->get();
    }
    if (const toml::node* n = root.get("protocol")) {
        profile.protocol = String(*n, "protocol");
        if (!CreateProtocolHook(profile.protocol)) {
            Fail(*n, "protocol",
                 "no protocol named '" + profile.protocol + "' (protocols: " + ProtocolNames() +
                     ")");
        }
    }
    ButtonDefaults defaults;
    if (const toml::node* n = root.get("source")) defaults.source = Source(*n, "source");
    if (const toml::node* n = root.get("report_prefix")) {
        defaults.prefix = HexBytes(*n, "report_prefix");
    }
    if (const toml::node* n = root.get("buttons")) {
        for (auto&& [name, value] : TableAt(*n, "buttons")) {
            profile.buttons.push_back(Button(name.str(), value, defaults));
        }
    }
    if (const toml::node* n = root.get("lamps")) Lamps(*n, profile);
    if (const toml::node* n = root.get("direct_mode")) {
        const toml::table& table = TableAt(*n, "direct_mode");
        OnlyKeys(table, "direct_mode", {"on", "off"});
        if (const toml::node* on = table.get("on"))
            profile.directModeOn = Write(*on, "direct_mode.on");
        if (const toml::node* off = table.get("off")) {
            profile.directModeOff = Write(*off, "direct_mode.off");
        }
    }
    return profile;
}

struct LampName {
    std::uint32_t state;
    const char* word;
};
constexpr LampName kLampWords[] = {
    {LED_OFF, "off"},         {LED_REC, "rec"}, {LED_REC_BLINK, "recbl"}, {LED_INS, "ins"},
    {LED_INS_BLINK, "insbl"}, {LED_CMD, "cmd"}, {LED_CMD_BLINK, "cmdbl"},
};

}  // namespace

std::vector<std::uint16_t> Profile::AllLeds() const {
    std::vector<std::uint16_t> all;
    for (const auto& [state, write] : lamps) {
        for (std::uint16_t led : write.leds) {
            if (std::find(all.begin(), all.end(), led) == all.end()) all.push_back(led);
        }
    }
    return all;
}

std::optional<bool> Profile::NumbersReports() const {
    std::optional<bool> numbered;
    auto note = [&numbered](bool withId) { numbered = numbered.value_or(false) || withId; };
    for (const ButtonTrigger& button : buttons) {
        if (button.raw) note(button.reportId != 0);
    }
    // A raw report written begins with its id, 0 where the device numbers none.
    auto noteWrite = [&note](const DeviceWrite& write) {
        if (write.kind != DeviceWrite::Kind::kLeds) note(write.bytes.front() != 0);
    };
    for (const auto& [state, write] : lamps) noteWrite(write);
    if (directModeOn) noteWrite(*directModeOn);
    if (directModeOff) noteWrite(*directModeOff);
    return numbered;
}

ProfileResult ParseProfile(const std::string& text, const std::string& path,
                           std::size_t modelRows) {
    ProfileResult result;
    ConfigToml parsed = ParseConfigToml(text, path);
    if (!parsed.error.empty()) {
        result.error = std::move(parsed.error);
        return result;
    }
    try {
        result.profile = Parse(parsed.table, path, modelRows);
    } catch (const ProfileError& error) {
        result.error =
            ConfigPlace(path, error.where.begin) + ": " + ShortPiece(error.key) + ": " + error.what;
    }
    return result;
}

std::optional<std::uint32_t> LampStateFromWord(const std::string& word) {
    for (const LampName& lamp : kLampWords) {
        if (word == lamp.word) return lamp.state;
    }
    return std::nullopt;
}

std::uint32_t SteadyLampState(std::uint32_t state) {
    switch (state) {
        case LED_REC_BLINK:
            return LED_REC;
        case LED_INS_BLINK:
            return LED_INS;
        case LED_CMD_BLINK:
            return LED_CMD;
        default:
            return 0;
    }
}

}  // namespace platform
