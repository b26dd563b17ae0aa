// The portal module's entry point (sd-bus of libsystemd): typing through the desktop's
// RemoteDesktop portal. Reached with TELLGATE_MODULE_ENTRY("portal", ...).
#pragma once

#include <string>

#include "platform/key_injector.h"
#include "platform/modules/module_loader.h"
#include "platform/portal/portal_keys.h"

// OpenPortalKeys: the injector (owned by the caller), or null with *error set.
TELLGATE_MODULE_EXPORT platform::KeyInjector* tellgate_portal_open(
    const platform::PortalSetup& setup, std::string* error);
