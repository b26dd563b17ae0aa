/*
 * Types keys through a Wayland compositor's virtual-keyboard protocol. OpenVirtualKeyboard
 * connects, binds a seat and the keyboard manager, sends the layout's keymap and checks that the
 * compositor accepts it; only then does it build a VirtualKeyboard, which owns the connection.
 * Inject sends the key, updates a local xkb state and sends the modifiers that state yields. Once
 * the connection fails, gone_ stays set and each further Inject returns false. Incoming events are
 * read by the Shell loop when it watches the socket, otherwise during Inject.
 */
#include "platform/wayland/virtual_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/shell.h"
#include "platform/vk_table.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace platform {
namespace {

// XKB keycodes are evdev codes plus 8: KEY_A, 30, is keycode 38. The protocol's key request takes
// the evdev code, the xkb state the keycode.
constexpr xkb_keycode_t kEvdevOffset = 8;
// A compositor that does not answer the start-up round trip within this is taken as absent, so a
// hung one never holds the start up.
constexpr int kAnswerMs = 5000;

// Filled by OnGlobal while RoundTrip dispatches; a member left null was not offered.
struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    // With several seats the first one announced is kept. Version 1 is bound, which any compositor
    // offering the interface supports.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

// Does nothing, but libwayland needs a handler here, since it calls the listener's entry when a
// global goes away.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnSyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener kSyncListener = {OnSyncDone};

// wl_display_roundtrip with a bound: false when the connection fails or the bound passes first.
bool RoundTrip(wl_display* display, int boundMs) {
    bool done = false;
    // The compositor handles requests in order, so the answer to this sync comes after the events
    // caused by earlier requests.
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSyncListener, &done);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done) {
        // This may run OnSyncDone, so done is tested again before waiting.
        if (wl_display_dispatch_pending(display) < 0) break;
        if (done) break;
        // EAGAIN means the socket is full for now; the rest stays queued for a later flush.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        // Non-zero means events are already queued, so they are dispatched first instead of
        // waiting for new ones.
        if (wl_display_prepare_read(display) != 0) continue;
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) {
            // A prepared read must be either carried out or cancelled. After a timeout or an
            // interrupted poll, the next pass checks the time left.
            wl_display_cancel_read(display);
            continue;
        }
        if (wl_display_read_events(display) < 0) break;
    }
    // The proxy is ours to free once its done event came, as when it never came.
    wl_callback_destroy(sync);
    return done;
}

// The keymap in a sealed memory file, as wl_keyboard hands keymaps over; -1 on failure.
int KeymapFile(const std::string& keymap) {
    const int fd = memfd_create("tellgate-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // The terminating NUL is part of the keymap the compositor maps.
    const char* data = keymap.c_str();
    // write may take only part of the data, so the loop goes on from where it stopped; a keymap of
    // 10 characters needs 11 bytes with its NUL.
    for (size_t done = 0; done < keymap.size() + 1;) {
        const ssize_t written = write(fd, data + done, keymap.size() + 1 - done);
        if (written <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(written);
    }
    // Sealed only after the writing, since F_SEAL_WRITE ends it. The reader can then map the file
    // knowing that its size and contents stay fixed.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

std::uint32_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 500,000,000 ns give 2500. The cast keeps the low 32 bits, so the value wraps about
    // every 49.7 days.
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

// Owns the display, the proxies and the xkb objects it is given, and frees them in its destructor.
// The Shell is only borrowed and must outlive it.
class VirtualKeyboard final : public KeyInjector {
  public:
    VirtualKeyboard(const VirtualKeyboardSetup& setup, wl_display* display, Globals globals,
                    zwp_virtual_keyboard_v1* keyboard, xkb_context* context, xkb_keymap* keymap)
        : display_(display),
          globals_(globals),
          keyboard_(keyboard),
          context_(context),
          keymap_(keymap),
          state_(xkb_state_new(keymap)),
          positions_(setup.positions),
          loop_(setup.loop),
          onProblem_(setup.onProblem),
          untypable_(setup.notes) {
        if (loop_ != nullptr) {
            // The callback captures this, so the watch has to end before the object does.
            watching_ = loop_->WatchDescriptor(wl_display_get_fd(display_), [this] { OnEvents(); });
        }
    }

    ~VirtualKeyboard() override {
        // The watch goes first, while the descriptor is still open, and the display last, since
        // the proxies belong to it. Lost clears watching_, so the descriptor is not unwatched
        // twice.
        if (watching_) loop_->UnwatchDescriptor(wl_display_get_fd(display_));
        // The proxies are ours to free even once the compositor has gone; only the flush is not.
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        zwp_virtual_keyboard_manager_v1_destroy(globals_.manager);
        wl_seat_destroy(globals_.seat);
        if (!gone_) wl_display_flush(display_);
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
        wl_display_disconnect(display_);
    }

    bool Inject(std::uint16_t virtualKey, bool press) override {
        if (gone_) {
            // Only the press of a non-modifier key is reported, which gives one message per
            // shortcut instead of one for each press and release.
            if (press && !IsModifierKey(virtualKey) && untypable_.Sink())
                untypable_.Sink()(
                    "Shortcut not typed: the compositor's virtual keyboard has gone.");
            return false;
        }
        const std::uint16_t code = positions_.Evdev(virtualKey);
        if (code == 0) {
            untypable_.Report(virtualKey, "no such key");
            return false;
        }
        zwp_virtual_keyboard_v1_key(
            keyboard_, NowMs(), code,
            press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // The compositor takes the modifiers from us, not from the keys: a real keyboard's
        // compositor works them out, a virtual keyboard's client says them.
        xkb_state_update_key(state_, code + kEvdevOffset, press ? XKB_KEY_DOWN : XKB_KEY_UP);
        SendModifiers();
        // With no loop watching the socket, this is the only place where a compositor error gets
        // read.
        if (loop_ == nullptr || !watching_) OnEvents();
        // On EAGAIN the key stays queued and still counts as typed.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            Lost(std::strerror(errno));
            return false;
        }
        return true;
    }

  private:
    void SendModifiers() {
        const Modifiers now{xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                            xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
        // Pressing Shift changes the depressed mask and is sent; the letter that follows leaves
        // the four values alone and sends nothing. sent_ starts at zero, meaning no modifiers.
        if (now == sent_) return;
        sent_ = now;
        zwp_virtual_keyboard_v1_modifiers(keyboard_, now.depressed, now.latched, now.locked,
                                          now.group);
    }

    // Reads what the compositor sent (nothing we wait for; an error tells that it has gone).
    void OnEvents() {
        if (gone_) return;
        // If events are already queued, reading is skipped and they are dispatched below.
        if (wl_display_prepare_read(display_) == 0) {
            pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
            // The zero timeout keeps this from blocking. A hang-up also makes poll return above 0,
            // and the read then finds the closed connection.
            if (poll(&fd, 1, 0) > 0) {
                wl_display_read_events(display_);
            } else {
                wl_display_cancel_read(display_);
            }
        }
        // A failed read above shows up here, because libwayland keeps a fatal error on the
        // display.
        if (wl_display_dispatch_pending(display_) < 0) {
            const int error = wl_display_get_error(display_);
            Lost(error == EPROTO ? "a protocol error" : std::strerror(error));
        }
    }

    // Runs its body once, whether a flush or an event finds the failure first. It frees no Wayland
    // objects; the destructor still does that.
    void Lost(const std::string& why) {
        if (gone_) return;
        gone_ = true;
        // A closed socket stays readable, so a watch left on it would keep waking the loop.
        if (watching_) loop_->UnwatchDescriptor(wl_display_get_fd(display_));
        watching_ = false;
        if (untypable_.Sink()) {
            untypable_.Sink()("ERROR - The compositor's virtual keyboard has gone (" + why +
                              "): shortcuts are not typed until Tellgate starts again.");
        }
        if (onProblem_) onProblem_("the compositor's virtual keyboard has gone");
    }

    struct Modifiers {
        std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
        bool operator==(const Modifiers&) const = default;
    };

    wl_display* display_;
    Globals globals_;
    zwp_virtual_keyboard_v1* keyboard_;
    xkb_context* context_;
    xkb_keymap* keymap_;
    xkb_state* state_;
    KeyPositions positions_;
    Shell* loop_;
    std::function<void(const std::string&)> onProblem_;
    bool watching_ = false;
    bool gone_ = false;
    Modifiers sent_;
    UntypableKeys untypable_;
};

std::string Named(const std::string& display) {
    return "the compositor at WAYLAND_DISPLAY=" + display;
}

}  // namespace

// Returns a keyboard the compositor has accepted, or nullptr with *error set. The cheap checks
// come first, and the keymap is compiled only once a manager and a seat are known.
std::unique_ptr<KeyInjector> OpenVirtualKeyboard(const VirtualKeyboardSetup& setup,
                                                 std::string* error) {
    if (setup.display.empty()) {
        *error = "WAYLAND_DISPLAY is not set";
        return nullptr;
    }
    // libwayland would print its own complaint on standard error for a name it cannot place.
    if (setup.display.front() != '/' && std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        *error =
            "XDG_RUNTIME_DIR is not set, so WAYLAND_DISPLAY=" + setup.display + " cannot be found";
        return nullptr;
    }
    wl_display* display = wl_display_connect(setup.display.c_str());
    if (display == nullptr) {
        *error = "cannot connect to " + Named(setup.display) + ": " + std::strerror(errno);
        return nullptr;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The globals are announced before the sync is answered, so after a true result a null member
    // means not offered.
    const bool answered = RoundTrip(display, kAnswerMs);
    // The bound seat and manager outlive the registry. Without it, no later announcement can write
    // to the local globals.
    wl_registry_destroy(registry);
    // Undoes what exists up to the creation of the keyboard; the xkb objects are released
    // separately before it is called.
    auto fail = [&](const std::string& text) -> std::unique_ptr<KeyInjector> {
        *error = text;
        if (globals.manager != nullptr) zwp_virtual_keyboard_manager_v1_destroy(globals.manager);
        if (globals.seat != nullptr) wl_seat_destroy(globals.seat);
        wl_display_disconnect(display);
        return nullptr;
    };
    if (!answered) return fail(Named(setup.display) + " did not answer");
    if (globals.manager == nullptr) {
        return fail(Named(setup.display) +
                    " offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)");
    }
    if (globals.seat == nullptr) return fail(Named(setup.display) + " has no seat");

    // Only now that the compositor offers a keyboard: --keys auto asks every Wayland desktop,
    // and most have none.
    std::string why;
    const std::optional<std::string> keymapText = KeymapText(setup.layout, &why);
    if (!keymapText) return fail(why);

    // Compiled again from the text, so that the modifiers we track are those of the very keymap
    // the compositor reads.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_keymap* keymap =
        context == nullptr
            ? nullptr
            : xkb_keymap_new_from_string(context, keymapText->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
    // One test below covers a failed context, keymap or file, since each leaves the descriptor at
    // -1.
    const int keymapFd = keymap != nullptr ? KeymapFile(*keymapText) : -1;
    if (keymapFd < 0) {
        if (keymap != nullptr) xkb_keymap_unref(keymap);
        if (context != nullptr) xkb_context_unref(context);
        return fail("cannot make the keymap for the virtual keyboard");
    }
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
    // The keymap has to precede the first key. Its size counts the NUL, matching what KeymapFile
    // wrote.
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1,
                                   static_cast<std::uint32_t>(keymapFd),
                                   static_cast<std::uint32_t>(keymapText->size() + 1));
    close(keymapFd);  // the request carries a copy of it
    // A compositor that refuses the keyboard (unauthorized) says so now, not at the first key.
    if (!RoundTrip(display, kAnswerMs)) {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        // Zero means no connection error was recorded, as when the wait merely ran out; the
        // message then gives no reason.
        const int failure = wl_display_get_error(display);
        *error = Named(setup.display) + " refused the virtual keyboard" +
                 (failure != 0 ? std::string(" (") + std::strerror(failure) + ")" : "");
        wl_display_disconnect(display);
        return nullptr;
    }
    // From here the VirtualKeyboard owns the connection, the proxies and the xkb objects.
    return std::make_unique<VirtualKeyboard>(setup, display, globals, keyboard, context, keymap);
}

}  // namespace platform
