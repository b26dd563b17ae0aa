// Device profiles on arbitrary bytes: every text gives a profile or one error that names the file
// and a place in it, never both, never a crash; a profile's buttons then take any raw report.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/dict_driver.h"
#include "platform/linux/driver/button_tracker.h"
#include "platform/linux/profiles/profile.h"
#include "platform/sim/sim_buttons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kRows = 21;
    const std::string path = "/fuzz/profile.toml";
    std::string text(reinterpret_cast<const char*>(data), size);
    platform::ProfileResult result = platform::ParseProfile(text, path, kRows);
    FUZZ_CHECK(result.profile.has_value() != !result.error.empty(), "a profile xor an error");
    if (!result.profile) {
        FUZZ_CHECK(result.error.rfind(path + ":", 0) == 0, "the error names the file");
        return 0;
    }
    const platform::Profile& profile = *result.profile;
    FUZZ_CHECK(!profile.modelRow || (*profile.modelRow >= 0 && *profile.modelRow < 21),
               "the model row is a row of the table");
    FUZZ_CHECK(profile.lamps.empty() || profile.lamps.count(platform::LED_OFF) != 0,
               "lamps come with off");
    for (const platform::ButtonTrigger& button : profile.buttons) {
        FUZZ_CHECK(platform::ButtonEventCode(button.button, true) == button.pressCode,
                   "a button's press code is its own");
        FUZZ_CHECK(button.source == 1 || button.source == 2, "a button's source is known");
    }
    platform::ButtonTracker tracker(profile);
    std::size_t presses = tracker.OnReport({data, size}).size();
    presses += tracker.OnKey(static_cast<std::uint16_t>(size), 1).size();
    FUZZ_CHECK(tracker.ReleaseAll().size() <= presses, "only what went down is released");
    return 0;
}
