#include "platform/linux/profiles/profile_help.h"

#include "platform/linux/profiles/profile_files.h"
#include "platform/sim/sim_buttons.h"

namespace platform {

std::string ProfileFormatHelp() {
    std::vector<std::string> folders = ProfileFolders();
    return "Real devices (--driver linux) are described by device profiles, one TOML file per kind "
           "of device, read from " +
           folders[0] + " and then " + folders[1] +
           " (a file there replaces a shipped one of the same name; a profile saved while Tellgate "
           "runs takes effect at once):\n"
           "  model = ROW               the model table row it counts as (status: connected)\n"
           "  grab = true               keep the keys of all its event nodes from other programs "
           "while its buttons are read (default true)\n"
           "  source = \"foot switch\"    or \"microphone\" (default), for every button\n"
           "  report_prefix = \"80\"      raw buttons count only in reports that begin with these "
           "bytes (after the report id)\n"
           "  protocol = \"vendor-9-byte\"  asks a SpeechMike or PowerMic 4 its model when it is "
           "plugged in, for the log\n"
           "  [match]      vendor = 0x05f3, product = 0x00ff, interface = N, name = \"part of "
           "name\", usage_page = 0xFFA0, usage = 1 (usage_page, usage: a top-level collection of "
           "the node's HID report descriptor)\n"
           "  [buttons]    BUTTON = { key = \"KEY_F14\" } or { report = ID, byte = N, mask = 0x04 "
           "}, optionally with source = ..., report_prefix = ...\n"
           "               BUTTON: " +
           ButtonNames() +
           "\n"
           "  [lamps]      off/rec/recbl/ins/insbl/cmd/cmdbl = { output = \"02 01\" }, { feature = "
           "\"...\" } or { leds = [\"LED_MISC\"] }; blink_ms = 500 (a blinking state without its "
           "own entry is blinked by Tellgate)\n"
           "  [direct_mode]  on = { output = \"...\" }, off = { ... }\n"
           "`tellgate devices` shows what is plugged in; `tellgate learn` writes a profile.";
}

}  // namespace platform
