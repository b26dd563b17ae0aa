// vdev uinput: an evdev device with the keys and LEDs asked for, pressed from standard input.
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common.h"
#include "vdev.h"

namespace vdev {
namespace {

using Device = std::unique_ptr<libevdev, decltype(&libevdev_free)>;
using Uinput = std::unique_ptr<libevdev_uinput, decltype(&libevdev_uinput_destroy)>;

// Readers treat events as one group up to the next SYN_REPORT, so each key change is followed by
// one. libevdev returns a negative errno, hence the sign change for strerror.
bool Emit(libevdev_uinput* uinput, unsigned code, int value) {
    int error = libevdev_uinput_write_event(uinput, EV_KEY, code, value);
    if (error == 0) error = libevdev_uinput_write_event(uinput, EV_SYN, SYN_REPORT, 0);
    if (error != 0) Complain(std::string("write: ") + std::strerror(-error));
    return error == 0;
}

// One command line: press KEY, release KEY, tap KEY, key KEY VALUE, quit.
bool Command(libevdev_uinput* uinput, const std::string& line) {
    auto [verb, rest] = SplitWord(line);
    if (verb == "quit") return false;
    auto [name, valueText] = SplitWord(rest);
    // The key is looked up before the verb is examined, so apart from quit each command needs a
    // valid key name, and an unknown verb without one is reported as an unknown key.
    auto code = CodeByName(EV_KEY, name);
    if (!code) {
        Complain("unknown key in: " + line);
        return true;
    }
    if (verb == "press") {
        Emit(uinput, *code, 1);
    } else if (verb == "release") {
        Emit(uinput, *code, 0);
    } else if (verb == "tap") {
        // Press and release go out as two separate groups, so a reader sees both states. If the
        // press fails, the release is not tried.
        if (Emit(uinput, *code, 1)) Emit(uinput, *code, 0);
    } else if (verb == "key" && !valueText.empty()) {
        // Passes the number through unchanged, so "key KEY_A 2" sends the value evdev uses for
        // autorepeat. Without a value the line falls through to the complaint.
        Emit(uinput, *code, std::atoi(valueText.c_str()));
    } else {
        Complain("unknown command: " + line);
    }
    return true;
}

// The kernel writes LED changes that a reader of the event node asks for back to the uinput side.
bool ReportLeds(libevdev_uinput* uinput) {
    input_event event{};
    ssize_t got = read(libevdev_uinput_get_fd(uinput), &event, sizeof event);
    // Nothing to read yet returns true; end of file, a short read or another error returns false.
    if (got != static_cast<ssize_t>(sizeof event)) return got < 0 && errno == EAGAIN;
    if (event.type == EV_LED)
        Say(std::string("led ") + libevdev_event_code_get_name(EV_LED, event.code) + " " +
            std::to_string(event.value));
    return true;
}

}  // namespace

int RunUinput(const UinputOptions& options) {
    Device device(libevdev_new(), libevdev_free);
    libevdev_set_name(device.get(), options.name.c_str());
    libevdev_set_id_bustype(device.get(), options.bus);
    libevdev_set_id_vendor(device.get(), options.vendor);
    libevdev_set_id_product(device.get(), options.product);
    libevdev_set_id_version(device.get(), options.version);
    libevdev_enable_event_type(device.get(), EV_KEY);
    for (const std::string& key : options.keys) {
        auto code = CodeByName(EV_KEY, key);
        if (!code) {
            Complain("unknown key " + key);
            return 2;
        }
        // Codes have to be enabled before the device is created. The kernel discards events for
        // keys a device did not declare, so a later press of a known key missing from --keys
        // reaches no reader.
        libevdev_enable_event_code(device.get(), EV_KEY, *code, nullptr);
    }
    // Without --leds the device does not announce LED support at all.
    if (!options.leds.empty()) libevdev_enable_event_type(device.get(), EV_LED);
    for (const std::string& led : options.leds) {
        auto code = CodeByName(EV_LED, led);
        if (!code) {
            Complain("unknown LED " + led);
            return 2;
        }
        libevdev_enable_event_code(device.get(), EV_LED, *code, nullptr);
    }
    libevdev_uinput* raw = nullptr;
    // In managed mode libevdev opens /dev/uinput itself and closes it in libevdev_uinput_destroy,
    // so no close is needed here.
    int error =
        libevdev_uinput_create_from_device(device.get(), LIBEVDEV_UINPUT_OPEN_MANAGED, &raw);
    if (error != 0) {
        Complain(std::string("cannot create the uinput device: ") + std::strerror(-error));
        return 1;
    }
    // Takes ownership only after creation has succeeded. Every return from here on, including the
    // missing node below, removes the device.
    Uinput uinput(raw, libevdev_uinput_destroy);
    const char* node = libevdev_uinput_get_devnode(uinput.get());
    if (node == nullptr) {
        Complain("the uinput device has no event node");
        return 1;
    }
    // The node is printed before "ready", so a script that waits for "ready" already has the path.
    Say(std::string("event ") + node);
    Say("ready");
    return Serve(
        libevdev_uinput_get_fd(uinput.get()),
        [&](const std::string& line) { return Command(uinput.get(), line); },
        [&] { return ReportLeds(uinput.get()); });
}

}  // namespace vdev
