// The settings file on arbitrary bytes: every text gives its values or one error that names the
// file (a control byte quoted from it is escaped where the error is shown), never a crash; a text
// that reads edits to one that reads back with the value set
// and every other setting as it was.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = "/fuzz/tellgate.toml";
    const std::string text(reinterpret_cast<const char*>(data), size);
    SettingsRead read = ParseSettings(text, path);
    if (!read.error.empty()) {
        FUZZ_CHECK(read.error.rfind(path + ":", 0) == 0, "the error names the file");
        FUZZ_CHECK(read.values == SettingValues{}, "an error takes nothing");
        return 0;
    }
    const char* keys[] = {"keys", "port", "listen"};
    const char* values[] = {"\"none\"", "17500", "\"::1\""};
    const std::string key = keys[size % 3];
    for (bool removed : {false, true}) {
        std::optional<std::string> edited =
            EditSettingsText(text, key, removed ? std::nullopt : std::optional(values[size % 3]));
        FUZZ_CHECK(edited.has_value(), "a text that reads can be edited");
        SettingsRead again = ParseSettings(*edited, path);
        FUZZ_CHECK(again.error.empty(), "the edited text reads");
        SettingValues expected = read.values;
        if (key == "keys") expected.keys = removed ? std::nullopt : std::optional<std::string>("none");
        if (key == "port") expected.port = removed ? std::nullopt : std::optional<std::uint16_t>(17500);
        if (key == "listen")
            expected.listen = removed ? std::nullopt : std::optional<std::string>("::1");
        FUZZ_CHECK(again.values == expected, "only the edited setting changes");
    }
    // A button of the [buttons] table: edited where one line can hold it (else left, as none),
    // reading back with that button bound or unbound and everything else as it was.
    for (bool removed : {false, true}) {
        std::optional<std::string> edited =
            EditButtonText(text, "play", removed ? std::nullopt : std::optional<std::string>("\"q\""));
        if (!edited) continue;
        SettingsRead again = ParseSettings(*edited, path);
        FUZZ_CHECK(again.error.empty(), "the text with a button edited reads");
        SettingValues expected = read.values;
        expected.buttons.erase("play");
        if (!removed) expected.buttons["play"] = {"q", false};
        FUZZ_CHECK(again.values == expected, "only the edited button changes");
    }
    return 0;
}
