/*
 * Looks up protocol hooks by exact name in one table, which also supplies the list of names, so a
 * new entry shows up in both.
 */
#include "platform/linux/driver/protocol_hook.h"

namespace platform {

namespace {

struct NamedHook {
    const char* name;
    std::unique_ptr<ProtocolHook> (*create)();
};

constexpr NamedHook kHooks[] = {
    {"vendor-9-byte", CreateVendor9Protocol},
};

}  // namespace

std::unique_ptr<ProtocolHook> CreateProtocolHook(const std::string& name) {
    for (const NamedHook& hook : kHooks) {
        if (name == hook.name) return hook.create();
    }
    // On null, StartProtocol returns false before it sets a timer or sends anything.
    return nullptr;
}

std::string ProtocolNames() {
    std::string names;
    for (const NamedHook& hook : kHooks)
        names += (names.empty() ? "" : ", ") + std::string(hook.name);
    return names;
}

}  // namespace platform
