// Asks the compositor at $WAYLAND_DISPLAY for an activation token (xdg_activation_v1), as a
// launcher does before it starts a program, and prints it on standard output; exits 1 where the
// compositor hands none out.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace {

struct Asked {
    xdg_activation_v1* activation = nullptr;
    std::string token;
    bool done = false;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* asked = static_cast<Asked*>(data);
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        asked->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnDone(void* data, xdg_activation_token_v1*, const char* token) {
    auto* asked = static_cast<Asked*>(data);
    asked->token = token;
    asked->done = true;
}
const xdg_activation_token_v1_listener kTokenListener = {OnDone};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::perror("activation_token: cannot connect to the compositor");
        return 1;
    }
    Asked asked;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &asked);
    wl_display_roundtrip(display);
    if (asked.activation == nullptr) {
        std::fprintf(stderr, "activation_token: the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(asked.activation);
    xdg_activation_token_v1_add_listener(token, &kTokenListener, &asked);
    xdg_activation_token_v1_set_app_id(token, "org.example.tellgate");
    xdg_activation_token_v1_commit(token);
    while (!asked.done && wl_display_dispatch(display) >= 0) {
    }
    if (!asked.done) return 1;
    std::printf("%s\n", asked.token.c_str());
    std::fflush(stdout);
    xdg_activation_token_v1_destroy(token);
    xdg_activation_v1_destroy(asked.activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
