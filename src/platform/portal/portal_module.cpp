/*
 * Gives up the unique_ptr so that a plain pointer, null on failure, leaves the module.
 */
#include "platform/portal/portal_module.h"

platform::KeyInjector* tellgate_portal_open(const platform::PortalSetup& setup,
                                            std::string* error) {
    return platform::OpenPortalKeys(setup, error).release();
}
