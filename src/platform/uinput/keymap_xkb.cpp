// The layout's key positions, compiled with xkbcommon: built into the xkb module, which only a run
// that types by a layout loads.
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/uinput/keymap.h"
#include "platform/vk_table.h"

namespace platform {
namespace {

// Keymaps compiled with the evdev rules number their keys as the kernel does, plus 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

struct ContextUnref {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// Keeps xkbcommon's first complaint for our error text rather than letting it print on stderr.
void KeepFirstComplaint(xkb_context* context, xkb_log_level, const char* format, va_list args) {
    auto* complaint = static_cast<std::string*>(xkb_context_get_user_data(context));
    if (complaint == nullptr || !complaint->empty()) {
        return;
    }
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    *complaint = text;
    while (!complaint->empty() && (complaint->back() == '\n' || complaint->back() == ' ')) {
        complaint->pop_back();
    }
}

// Characters (letters, digits, punctuation) follow the layout; space, function, editing, keypad,
// modifier and media keys keep their places on every layout.
bool FollowsLayout(const VirtualKey& key) {
    return key.evdev != 0 && key.keysym > 0x20 && key.keysym < 0x7F;
}

bool AtFirstLevel(xkb_keymap* keymap, xkb_keycode_t keycode, xkb_keysym_t keysym) {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
    return count > 0 && std::find(syms, syms + count, keysym) != syms + count;
}

// The key whose first level in the first group gives the keysym (its US place first, should two
// keys give it); the US place when the layout gives it only at a higher level or not at all, which
// is what the virtual-key code means there.
std::uint16_t PlaceOf(xkb_keymap* keymap, const VirtualKey& key) {
    if (AtFirstLevel(keymap, key.evdev + kEvdevOffset, key.keysym)) {
        return key.evdev;
    }
    const xkb_keycode_t last =
        std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), KEY_MAX + kEvdevOffset);
    for (xkb_keycode_t keycode =
             std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), kEvdevOffset + 1);
         keycode <= last; ++keycode) {
        if (AtFirstLevel(keymap, keycode, key.keysym)) {
            return static_cast<std::uint16_t>(keycode - kEvdevOffset);
        }
    }
    return key.evdev;
}

}  // namespace

namespace {

// The keymap of `name` (the context comes along, since the keymap needs it); null with *error.
struct Compiled {
    std::unique_ptr<xkb_context, ContextUnref> context;
    std::unique_ptr<xkb_keymap, KeymapUnref> keymap;
};

Compiled Compile(const LayoutName& name, std::string* error) {
    // The names are ours alone: the caller has already weighed XKB_DEFAULT_LAYOUT and the rest.
    Compiled compiled;
    compiled.context.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (compiled.context == nullptr) {
        *error = "cannot start xkbcommon";
        return compiled;
    }
    std::string complaint;
    xkb_context_set_user_data(compiled.context.get(), &complaint);
    xkb_context_set_log_fn(compiled.context.get(), KeepFirstComplaint);
    xkb_rule_names names{};
    names.layout = name.layout.c_str();
    names.variant = name.variant.c_str();
    compiled.keymap.reset(
        xkb_keymap_new_from_names(compiled.context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    xkb_context_set_user_data(compiled.context.get(), nullptr);
    if (compiled.keymap == nullptr || name.layout.empty()) {
        compiled.keymap.reset();
        *error = "cannot compile keyboard layout '" + LayoutText(name) + "'";
        if (!complaint.empty()) {
            *error += " (xkbcommon: " + complaint + ")";
        }
    }
    return compiled;
}

}  // namespace

std::optional<KeyPositions> KeyPositions::ForLayout(const LayoutName& name, std::string* error) {
    const Compiled compiled = Compile(name, error);
    if (compiled.keymap == nullptr) {
        return std::nullopt;
    }
    KeyPositions positions;
    for (const VirtualKey& key : VirtualKeys()) {
        if (FollowsLayout(key)) {
            positions.evdev_[key.virtualKey] = PlaceOf(compiled.keymap.get(), key);
        }
    }
    return positions;
}

std::optional<std::string> KeymapText(const LayoutName& name, std::string* error) {
    const Compiled compiled = Compile(name, error);
    if (compiled.keymap == nullptr) {
        return std::nullopt;
    }
    char* text = xkb_keymap_get_as_string(compiled.keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr) {
        *error = "cannot write keyboard layout '" + LayoutText(name) + "' as a keymap";
        return std::nullopt;
    }
    std::string keymap(text);
    std::free(text);
    return keymap;
}

}  // namespace platform
