/*
 * Types keys through a kernel virtual keyboard that lives as long as its UinputKeys object. Create
 * opens the node, asks for the key positions, announces their codes and creates the device, in
 * that order; Inject then maps each virtual-key code through the same positions, so it presses
 * only announced keys. System calls go through UinputSystem, which is held by reference and must
 * outlive the object.
 */
#include "platform/uinput/uinput_keys.h"

#include <fcntl.h>
#include <linux/uinput.h>

#include <cerrno>
#include <cstring>

#include "platform/uinput/uinput_system.h"

namespace platform {
namespace {

constexpr char kDeviceName[] = "Tellgate virtual keyboard";

// Announces every key it may press, then creates the device; false with errno on failure.
bool SetUpKeyboard(UinputSystem& system, int fd, const KeyPositions& positions) {
    // The event type and the key codes must be announced before UI_DEV_CREATE; the kernel drops
    // events for codes the device did not declare.
    if (system.Ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0) {
        return false;
    }
    for (const std::uint16_t code : positions.Codes()) {
        if (system.Ioctl(fd, UI_SET_KEYBIT, code) < 0) {
            return false;
        }
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.version = 1;
    // The struct starts zeroed and the copy stops one byte short, so the name stays
    // NUL-terminated.
    std::strncpy(setup.name, kDeviceName, UINPUT_MAX_NAME_SIZE - 1);
    return system.Ioctl(fd, UI_DEV_SETUP, reinterpret_cast<unsigned long>(&setup)) >= 0 &&
           system.Ioctl(fd, UI_DEV_CREATE, 0) >= 0;
}

}  // namespace

std::unique_ptr<UinputKeys> UinputKeys::Create(UinputSystem& system, const std::string& path,
                                               const KeyPositions& positions,
                                               KeyNoteSink onUntypable, std::string* error) {
    // Capturing by reference is fine: the other Create calls the function before it returns.
    return Create(
        system, path, [&positions] { return positions; }, std::move(onUntypable), error);
}

std::unique_ptr<UinputKeys> UinputKeys::Create(UinputSystem& system, const std::string& path,
                                               const std::function<KeyPositions()>& findPositions,
                                               KeyNoteSink onUntypable, std::string* error) {
    const int fd = system.Open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno stays the open's, so that the caller can tell a missing node from a closed one.
        const int openError = errno;
        *error = "cannot open " + path + ": " + std::strerror(openError);
        // Building the message may have changed errno.
        errno = openError;
        return nullptr;
    }
    const KeyPositions positions = findPositions();
    if (!SetUpKeyboard(system, fd, positions)) {
        *error = "cannot create a keyboard on " + path + ": " + std::strerror(errno);
        // Closed after the message is built, since closing could overwrite errno.
        system.Close(fd);
        return nullptr;
    }
    // The constructor is private, out of make_unique's reach. The object owns fd from here.
    return std::unique_ptr<UinputKeys>(
        new UinputKeys(system, fd, positions, std::move(onUntypable)));
}

UinputKeys::UinputKeys(UinputSystem& system, int fd, const KeyPositions& positions,
                       KeyNoteSink onUntypable)
    : system_(system), fd_(fd), positions_(positions), untypable_(std::move(onUntypable)) {}

UinputKeys::~UinputKeys() {
    system_.Ioctl(fd_, UI_DEV_DESTROY, 0);
    system_.Close(fd_);
}

bool UinputKeys::Inject(std::uint16_t virtualKey, bool press) {
    const std::uint16_t code = positions_.Evdev(virtualKey);
    if (code == 0) {
        untypable_.Report(virtualKey, "no such key");
        return false;
    }
    // The key event and its report go out in one write, so they are never split.
    input_event events[2]{};
    events[0].type = EV_KEY;
    events[0].code = code;
    events[0].value = press ? 1 : 0;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    // A short write counts as a failure too.
    return system_.Write(fd_, events, sizeof events) == static_cast<long>(sizeof events);
}

}  // namespace platform
