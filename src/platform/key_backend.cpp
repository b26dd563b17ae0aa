#include "platform/key_backend.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/modules/module_loader.h"
#include "platform/portal/portal_module.h"
#include "platform/record/record_keys.h"
#include "platform/setting_origin.h"
#include "platform/shell.h"
#include "platform/status_board.h"
#include "platform/uinput/keymap.h"
#include "platform/uinput/uinput_keys.h"
#include "platform/uinput/uinput_system.h"
#include "platform/uinput/xkb_module.h"
#include "platform/wayland/wayland_module.h"
#include "platform/xtest/x11_module.h"

namespace platform {
namespace {

constexpr char kRecordPrefix[] = "record:";

class NoKeys : public KeyInjector {
  public:
    bool Inject(std::uint16_t, bool) override { return true; }
};

struct Attempt {
    std::unique_ptr<KeyInjector> injector;
    std::string name;    // "xtest on display :0", for the note
    std::string why;     // why it failed
    std::string advice;  // what the user can do about it, for an error
};

// What the layout search found. Outside Layout, since clang cannot use a nested type's member
// initialisers inside the class that encloses it (optional::emplace in Found).
struct LayoutResult {
    KeyPositions positions;
    LayoutName name{"us", {}};
    std::string phrase;
    std::string error;
};

// The key positions of the user's layout, found and compiled the first time the uinput keyboard
// (or a check of --layout) asks for them.
class Layout {
  public:
    // Xwayland's _XKB_RULES_NAMES keeps its defaults (us) whatever the desktop's layout, so in a
    // Wayland session the X server is not asked.
    explicit Layout(const KeyMachine& machine)
        : sources_(machine.layout), display_(machine.wayland.empty() ? machine.display : "") {}

    const KeyPositions& Positions() { return Found().positions; }
    // The layout the positions are of (us where the session's does not compile).
    const LayoutName& Name() { return Found().name; }
    // "layout fr from /etc/default/keyboard", for the note.
    const std::string& Phrase() { return Found().phrase; }
    // Set when --layout names a layout that cannot be compiled.
    const std::string& Error() { return Found().error; }

  private:
    const LayoutResult& Found() {
        if (!result_) {
            result_.emplace();
            const SessionLayout session = FindLayout(sources_, display_);
            std::string why;
            auto* compile = TELLGATE_MODULE_ENTRY("xkb", tellgate_xkb_key_positions, &why);
            if (compile != nullptr && compile(session.name, &result_->positions, &why)) {
                result_->name = session.name;
                result_->phrase = "layout " + LayoutText(session.name) + " " + session.source;
            } else if (!sources_.option.empty()) {
                result_->error =
                    NameSettingAt("layout", sources_.option, sources_.optionOrigin) + ": " + why;
            } else {
                // A layout the system names but cannot compile (no xkb-data): typing still works;
                // --layout with that name shows xkbcommon's complaint.
                result_->phrase = "US key positions, as layout " + LayoutText(session.name) + " " +
                                  session.source + " does not compile";
            }
        }
        return *result_;
    }

    const LayoutSources& sources_;
    const std::string display_;
    std::optional<LayoutResult> result_;
};

Attempt TryXTest(const KeyMachine& machine, const KeyNoteSink& onUntypable) {
    Attempt attempt;
    if (machine.display.empty()) {
        attempt.why = "DISPLAY is not set";
        return attempt;
    }
    auto* open = TELLGATE_MODULE_ENTRY("x11", tellgate_x11_open_xtest, &attempt.why);
    std::string name;
    if (open != nullptr) {
        attempt.injector.reset(open(machine.display, onUntypable, &name, &attempt.why));
    }
    if (attempt.injector != nullptr) attempt.name = "xtest on display " + name;
    return attempt;
}

Attempt TryUinput(const KeyMachine& machine, Layout& layout, const KeyNoteSink& onUntypable) {
    Attempt attempt;
    UinputSystem& system = machine.uinput != nullptr ? *machine.uinput : SystemUinput();
    // The layout is compiled only once the device has opened.
    attempt.injector = UinputKeys::Create(
        system, machine.uinputPath, [&layout] { return layout.Positions(); }, onUntypable,
        &attempt.why);
    if (attempt.injector != nullptr) {
        attempt.name = "uinput on " + machine.uinputPath + ", " + layout.Phrase();
    } else if (errno == ENOENT) {
        // No node at all: the module is not loaded, which no access rule can mend.
        attempt.advice =
            "the uinput module is not loaded: as root, `modprobe uinput`; the README "
            "says how to load it at boot and get write access to " +
            machine.uinputPath;
    } else {
        attempt.advice = "the README says how to get write access to " + machine.uinputPath;
    }
    return attempt;
}

Attempt TryVirtualKeyboard(const KeyMachine& machine, Layout& layout,
                           const KeyNoteSink& onUntypable) {
    Attempt attempt;
    VirtualKeyboardSetup setup{
        machine.wayland,    layout.Name(),
        layout.Positions(), machine.loop,
        onUntypable,        [](const std::string& problem) { Status().SetKeysProblem(problem); }};
    auto* open =
        TELLGATE_MODULE_ENTRY("wayland", tellgate_wayland_open_virtual_keyboard, &attempt.why);
    if (open != nullptr) attempt.injector.reset(open(setup, &attempt.why));
    if (attempt.injector != nullptr) {
        attempt.name = "virtual-keyboard of the compositor at WAYLAND_DISPLAY=" + machine.wayland +
                       ", " + layout.Phrase();
    } else if (!machine.wayland.empty()) {
        attempt.advice =
            "wlroots compositors (sway, Hyprland, river, labwc, Wayfire) offer it; "
            "on GNOME or KDE Plasma choose portal";
    }
    return attempt;
}

Attempt TryPortal(const KeyMachine& machine, Layout& layout, const KeyNoteSink& onUntypable) {
    Attempt attempt;
    PortalSetup setup;
    setup.positions = layout.Positions();
    setup.loop = machine.loop;
    setup.busAddress = machine.sessionBus;
    setup.notes = onUntypable;
    setup.stateDir = machine.portalStateDir;
    setup.onProblem = [](const std::string& problem) { Status().SetKeysProblem(problem); };
    if (Shell* loop = machine.loop) {
        setup.parentWindow = [loop] { return loop->ParentWindowId(); };
        setup.offerAskAgain = [loop](std::function<void()> askAgain) {
            return loop->OfferAskAgain(std::move(askAgain));
        };
    }
    auto* open = TELLGATE_MODULE_ENTRY("portal", tellgate_portal_open, &attempt.why);
    if (open != nullptr) attempt.injector.reset(open(setup, &attempt.why));
    if (attempt.injector != nullptr) {
        attempt.name = "portal of the desktop on the session bus, " + layout.Phrase() +
                       "; asking the desktop for leave to type";
    } else {
        attempt.advice =
            "the RemoteDesktop portal comes with GNOME, KDE Plasma and "
            "xdg-desktop-portal-wlr; on wlroots compositors choose virtual-keyboard";
    }
    return attempt;
}

// `setting` names the choice where the user made it: "--keys xtest", "keys = \"xtest\" in PATH".
KeyBackend Chosen(Attempt attempt, const std::string& setting) {
    KeyBackend backend;
    if (attempt.injector == nullptr) {
        backend.error = setting + ": " + attempt.why;
        if (!attempt.advice.empty()) backend.error += " (" + attempt.advice + ")";
        return backend;
    }
    backend.injector = std::move(attempt.injector);
    backend.note = "Keys: " + attempt.name + " (" + setting + ").";
    return backend;
}

KeyBackend Picked(Attempt attempt, const std::string& setting, const std::string& why) {
    KeyBackend backend;
    backend.injector = std::move(attempt.injector);
    backend.note = "Keys: " + attempt.name + " (" + setting + ": " + why + ").";
    return backend;
}

KeyBackend NothingTyped(const std::string& setting, const std::string& why) {
    return {std::make_unique<NoKeys>(),
            "Keys: none, nothing will be typed (" + setting + ": " + why + ").",
            {}};
}

// XTest where an X display answers, else uinput where /dev/uinput can be written, else nothing.
KeyBackend Auto(const KeyMachine& machine, Layout& layout, const KeyNoteSink& onUntypable,
                const std::string& setting) {
    Attempt x = TryXTest(machine, onUntypable);
    if (x.injector != nullptr) {
        return Picked(std::move(x), setting, "an X display is reachable");
    }
    Attempt uinput = TryUinput(machine, layout, onUntypable);
    if (uinput.injector != nullptr) {
        return Picked(std::move(uinput), setting, x.why);
    }
    return NothingTyped(setting, x.why + "; " + uinput.why);
}

// In a Wayland session XTest reaches only the X11 windows (Xwayland), so it comes last: the
// compositor's virtual keyboard (no dialog), the desktop's portal (it asks once), then uinput.
KeyBackend AutoOnWayland(const KeyMachine& machine, Layout& layout, const KeyNoteSink& onUntypable,
                         const std::string& setting) {
    std::string why = "a Wayland session";
    Attempt keyboard = TryVirtualKeyboard(machine, layout, onUntypable);
    if (keyboard.injector != nullptr) {
        return Picked(std::move(keyboard), setting,
                      why + " whose compositor offers a virtual keyboard");
    }
    why += "; passed over virtual-keyboard: " + keyboard.why;
    Attempt portal = TryPortal(machine, layout, onUntypable);
    if (portal.injector != nullptr) return Picked(std::move(portal), setting, why);
    why += "; portal: " + portal.why;
    Attempt uinput = TryUinput(machine, layout, onUntypable);
    if (uinput.injector != nullptr) return Picked(std::move(uinput), setting, why);
    why += "; uinput: " + uinput.why;
    Attempt x = TryXTest(machine, onUntypable);
    if (x.injector != nullptr) {
        x.name += ", so only X11 windows will get the shortcuts";
        return Picked(std::move(x), setting, why);
    }
    return NothingTyped(setting, why + "; xtest: " + x.why);
}

KeyBackend Recorded(const std::string& choice, const std::string& setting) {
    KeyBackend backend;
    const std::string path = choice.substr(sizeof kRecordPrefix - 1);
    if (path.empty()) {
        backend.error = setting + ": no file name after record:";
        return backend;
    }
    std::string why;
    backend.injector = RecordKeys::Open(path, &why);
    if (backend.injector == nullptr) {
        backend.error = setting + ": " + why;
        return backend;
    }
    backend.note = "Keys: recorded to " + path + " (" + setting + ").";
    return backend;
}

// $XDG_STATE_HOME/tellgate, else ~/.local/state/tellgate.
std::string PortalStateDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/tellgate";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/tellgate";
}

}  // namespace

KeyMachine ThisMachine() {
    KeyMachine machine;
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    machine.display = variable("DISPLAY");
    machine.wayland = variable("WAYLAND_DISPLAY");
    machine.layout.envLayout = variable("XKB_DEFAULT_LAYOUT");
    machine.layout.envVariant = variable("XKB_DEFAULT_VARIANT");
    machine.portalStateDir = PortalStateDir();
    if (!machine.wayland.empty()) {
        // On Wayland the desktop keeps the layout to itself; GNOME's and KDE's are where we can
        // read them. Where gsettings is missing the call costs a failed start, once.
        machine.layout.gnomeInputSources = GnomeInputSources;
        const std::string config = variable("XDG_CONFIG_HOME");
        const std::string home = variable("HOME");
        machine.layout.kdeLayoutFile =
            (config.starts_with("/") ? config : home + "/.config") + "/kxkbrc";
    }
    return machine;
}

KeyBackend CreateKeyInjector(const std::string& choice, KeyNoteSink onUntypable,
                             const KeyMachine& machine, const SettingOrigin& origin) {
    Layout layout(machine);
    if (!machine.layout.option.empty() && !layout.Error().empty()) {
        return {nullptr, {}, layout.Error()};
    }
    const std::string setting = NameSetting("keys", choice, origin);
    if (choice == "auto") {
        return machine.wayland.empty() ? Auto(machine, layout, onUntypable, setting)
                                       : AutoOnWayland(machine, layout, onUntypable, setting);
    }
    if (choice == "xtest") {
        return Chosen(TryXTest(machine, onUntypable), setting);
    }
    if (choice == "uinput") {
        return Chosen(TryUinput(machine, layout, onUntypable), setting);
    }
    if (choice == "virtual-keyboard") {
        return Chosen(TryVirtualKeyboard(machine, layout, onUntypable), setting);
    }
    if (choice == "portal") {
        return Chosen(TryPortal(machine, layout, onUntypable), setting);
    }
    if (choice == "none") {
        return {
            std::make_unique<NoKeys>(), "Keys: none, nothing will be typed (" + setting + ").", {}};
    }
    if (choice.starts_with(kRecordPrefix)) {
        return Recorded(choice, setting);
    }
    return {
        nullptr,
        {},
        setting + ": expected auto, xtest, uinput, portal, virtual-keyboard, none or record:FILE"};
}

}  // namespace platform
