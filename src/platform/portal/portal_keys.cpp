#include "platform/portal/portal_keys.h"

#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_session.h"

namespace platform {
namespace {

// How long the bus itself may take to answer our start-up question (whether the portal is there).
constexpr std::uint64_t kBusAnswerUs = 5'000'000;

}  // namespace

std::unique_ptr<KeyInjector> OpenPortalKeys(const PortalSetup& setup, std::string* error) {
    sd_bus* bus = OpenSessionBus(setup.busAddress, error);
    if (bus == nullptr) return {};
    // The start-up question is asked while Tellgate starts, and waited for; a bus that has not
    // answered it by then is taken as none.
    sd_bus_set_method_call_timeout(bus, kBusAnswerUs);
    if (!PortalThere(bus, kPortalService, error)) {
        sd_bus_flush_close_unref(bus);
        return {};
    }
    auto session = std::make_unique<PortalSession>(setup, bus);
    session->Ask();
    return session;
}

}  // namespace platform
