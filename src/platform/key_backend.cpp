#include "platform/key_backend.h"

#include <cstdlib>

#include "platform/record/record_keys.h"
#include "platform/uinput/uinput_keys.h"
#include "platform/uinput/uinput_system.h"
#include "platform/xtest/xtest_keys.h"

namespace platform {
namespace {

constexpr char kRecordPrefix[] = "record:";

class NoKeys : public KeyInjector {
  public:
    bool Inject(std::uint16_t, bool) override { return true; }
};

struct Attempt {
    std::unique_ptr<KeyInjector> injector;
    std::string name;  // "xtest on display :0", for the note
    std::string why;   // why it failed
};

Attempt TryXTest(const KeyMachine& machine, const KeyNoteSink& onUntypable) {
    Attempt attempt;
    if (machine.display.empty()) {
        attempt.why = "DISPLAY is not set";
        return attempt;
    }
    if (auto keys = XTestKeys::Open(machine.display, onUntypable, &attempt.why)) {
        attempt.name = "xtest on display " + keys->DisplayName();
        attempt.injector = std::move(keys);
    }
    return attempt;
}

Attempt TryUinput(const KeyMachine& machine, const KeyNoteSink& onUntypable) {
    Attempt attempt;
    UinputSystem& system = machine.uinput != nullptr ? *machine.uinput : SystemUinput();
    attempt.injector = UinputKeys::Create(system, machine.uinputPath, onUntypable, &attempt.why);
    attempt.name = "uinput on " + machine.uinputPath;
    return attempt;
}

KeyBackend Chosen(Attempt attempt, const std::string& choice) {
    KeyBackend backend;
    if (attempt.injector == nullptr) {
        backend.error = attempt.why;
        if (choice == "uinput") {
            backend.error += " (the README says how to get write access to /dev/uinput)";
        }
        return backend;
    }
    backend.injector = std::move(attempt.injector);
    backend.note = "Keys: " + attempt.name + " (--keys " + choice + ").";
    return backend;
}

// XTest where an X display answers, else uinput where /dev/uinput can be written, else nothing.
KeyBackend Auto(const KeyMachine& machine, const KeyNoteSink& onUntypable) {
    KeyBackend backend;
    Attempt x = TryXTest(machine, onUntypable);
    if (x.injector != nullptr) {
        backend.injector = std::move(x.injector);
        backend.note = "Keys: " + x.name + " (--keys auto: an X display is reachable).";
        return backend;
    }
    Attempt uinput = TryUinput(machine, onUntypable);
    if (uinput.injector != nullptr) {
        backend.injector = std::move(uinput.injector);
        backend.note = "Keys: " + uinput.name + " (--keys auto: " + x.why + ").";
        return backend;
    }
    backend.injector = std::make_unique<NoKeys>();
    backend.note =
        "Keys: none, nothing will be typed (--keys auto: " + x.why + "; " + uinput.why + ").";
    return backend;
}

KeyBackend Recorded(const std::string& choice) {
    KeyBackend backend;
    const std::string path = choice.substr(sizeof kRecordPrefix - 1);
    if (path.empty()) {
        backend.error = "no file name after record:";
        return backend;
    }
    backend.injector = RecordKeys::Open(path, &backend.error);
    if (backend.injector == nullptr) {
        return backend;
    }
    backend.note = "Keys: recorded to " + path + " (--keys " + choice + ").";
    return backend;
}

}  // namespace

KeyMachine ThisMachine() {
    KeyMachine machine;
    if (const char* display = std::getenv("DISPLAY")) {
        machine.display = display;
    }
    return machine;
}

KeyBackend CreateKeyInjector(const std::string& choice, KeyNoteSink onUntypable,
                             const KeyMachine& machine) {
    if (choice == "auto") {
        return Auto(machine, onUntypable);
    }
    if (choice == "xtest") {
        return Chosen(TryXTest(machine, onUntypable), choice);
    }
    if (choice == "uinput") {
        return Chosen(TryUinput(machine, onUntypable), choice);
    }
    if (choice == "none") {
        return {std::make_unique<NoKeys>(), "Keys: none, nothing will be typed (--keys none).", {}};
    }
    if (choice.starts_with(kRecordPrefix)) {
        return Recorded(choice);
    }
    return {nullptr, {}, "expected auto, xtest, uinput, none or record:FILE"};
}

}  // namespace platform
