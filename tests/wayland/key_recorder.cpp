// A native Wayland window that prints each key it receives, with the modifiers held, one line
// each on standard output: "ready" once it is shown, "focus" once it has the keyboard, then
// "down a ctrl (key 16)", "up a ctrl (key 16)": the key's symbol under the keymap the compositor
// gave, the modifiers by name ("-" for none), the evdev code. Connects to $WAYLAND_DISPLAY.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

struct Recorder {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_surface* surface = nullptr;
    wl_keyboard* keyboard = nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    bool configured = false;
    bool done = false;
};

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string HeldModifiers(xkb_state* state) {
    std::string held;
    const std::pair<const char*, const char*> names[] = {{XKB_MOD_NAME_CTRL, "ctrl"},
                                                         {XKB_MOD_NAME_ALT, "alt"},
                                                         {XKB_MOD_NAME_SHIFT, "shift"},
                                                         {XKB_MOD_NAME_LOGO, "super"}};
    for (const auto& [xkb, ours] : names) {
        if (xkb_state_mod_name_is_active(state, xkb, XKB_STATE_MODS_EFFECTIVE) > 0)
            held += held.empty() ? ours : std::string("+") + ours;
    }
    return held.empty() ? "-" : held;
}

void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* r = static_cast<Recorder*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(r->context, static_cast<const char*>(text),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == nullptr) return;
    if (r->state != nullptr) xkb_state_unref(r->state);
    if (r->keymap != nullptr) xkb_keymap_unref(r->keymap);
    r->keymap = keymap;
    r->state = xkb_state_new(keymap);
}

void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { Say("focus"); }
void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) { Say("unfocus"); }

void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t pressed) {
    auto* r = static_cast<Recorder*>(data);
    if (r->state == nullptr) return;
    char name[64] = "?";
    xkb_keysym_get_name(xkb_state_key_get_one_sym(r->state, key + 8), name, sizeof name);
    Say(std::string(pressed ? "down " : "up ") + name + " " + HeldModifiers(r->state) + " (key " +
        std::to_string(key) + ")");
}

void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
    auto* r = static_cast<Recorder*>(data);
    if (r->state != nullptr)
        xkb_state_update_mask(r->state, depressed, latched, locked, 0, 0, group);
}

void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnEnter,     OnLeave,
                                                OnKey,    OnModifiers, OnRepeatInfo};

void OnCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    auto* r = static_cast<Recorder*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && r->keyboard == nullptr) {
        r->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(r->keyboard, &kKeyboardListener, r);
    }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnCapabilities, OnSeatName};

void OnPing(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShellListener = {OnPing};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    auto* r = static_cast<Recorder*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        r->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        r->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && r->seat == nullptr) {
        const uint32_t use = version < 4 ? version : 4;
        r->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, use));
        wl_seat_add_listener(r->seat, &kSeatListener, r);
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        r->shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(r->shell, &kShellListener, r);
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// A plain white buffer of the size the compositor asks for (or a small one), so that the window
// is mapped and can take the focus.
void Paint(Recorder* r, int width, int height) {
    if (width <= 0) width = 200;
    if (height <= 0) height = 100;
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("key-recorder", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return;
    void* pixels =
        mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        std::memset(pixels, 0xFF, static_cast<size_t>(size));
        munmap(pixels, static_cast<size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(r->shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(r->surface, buffer, 0, 0);
    wl_surface_damage(r->surface, 0, 0, width, height);
    wl_surface_commit(r->surface);
}

int pendingWidth = 0, pendingHeight = 0;

void OnSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* r = static_cast<Recorder*>(data);
    xdg_surface_ack_configure(surface, serial);
    Paint(r, pendingWidth, pendingHeight);
    if (!r->configured) {
        r->configured = true;
        Say("ready");
    }
}
const xdg_surface_listener kSurfaceListener = {OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    pendingWidth = width;
    pendingHeight = height;
}
void OnToplevelClose(void* data, xdg_toplevel*) { static_cast<Recorder*>(data)->done = true; }
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr,
                                                 nullptr};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::perror("key_recorder: cannot connect to the compositor");
        return 1;
    }
    Recorder r;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &r);
    wl_display_roundtrip(display);
    if (r.compositor == nullptr || r.shm == nullptr || r.shell == nullptr || r.seat == nullptr) {
        std::fprintf(stderr, "key_recorder: the compositor lacks a global we need\n");
        return 1;
    }
    r.surface = wl_compositor_create_surface(r.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(r.shell, r.surface);
    xdg_surface_add_listener(surface, &kSurfaceListener, &r);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(toplevel, &kToplevelListener, &r);
    xdg_toplevel_set_title(toplevel, "key recorder");
    wl_surface_commit(r.surface);
    while (!r.done && wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
