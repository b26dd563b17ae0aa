// The session with the desktop's RemoteDesktop portal that types the keys, inside the portal
// module: asking (portal_steps.cpp: the version, CreateSession, SelectDevices, Start and their
// answers), and what the log and the tooltip are told meanwhile (portal_session.cpp).
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/key_injector.h"
#include "platform/key_note.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_keys.h"

namespace platform {

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalObject[] = "/org/freedesktop/portal/desktop";
inline constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

class PortalSession final : public KeyInjector {
  public:
    // Takes the bus, read in setup.loop where there is one; asks nothing yet.
    PortalSession(const PortalSetup& setup, sd_bus* bus);
    ~PortalSession() override;

    bool Inject(std::uint16_t virtualKey, bool press) override;
    // Asks the desktop from the start (again, from the tray: the question under way, if any, is
    // taken down first).
    void Ask();

  private:
    using Clock = std::chrono::steady_clock;
    // kNoAnswer: a call or a request was not answered within its bound; a late answer is taken.
    enum class State { kAsking, kReady, kNoAnswer, kRefused };
    // Which answer the request under way waits for.
    enum class Step { kSessionCreated, kDevicesSelected, kStarted };

    // The steps, in the order the portal's interface gives them.
    static int OnVersion(sd_bus_message* reply, void* data, sd_bus_error*);
    void Continue(const Options& results);
    void OnSessionCreated(const Options& results);
    void OnDevicesSelected();
    void OnStarted(const Options& results);
    void Request(const char* method, Options options, Step next);
    void WatchResponse(const std::string& path);
    static int OnRequestHandle(sd_bus_message* reply, void* data, sd_bus_error*);
    static int OnResponse(sd_bus_message* signal, void* data, sd_bus_error*);

    // What ends the typing, and what the log and the tooltip are told.
    static int OnClosed(sd_bus_message*, void* data, sd_bus_error*);
    static int OnOwnerChanged(sd_bus_message* signal, void* data, sd_bus_error*);
    static int OnKeyReply(sd_bus_message* reply, void* data, sd_bus_error*);
    void Refused(const std::string& why);
    bool Unanswered(sd_bus_message* reply);
    void NotAnswered(std::chrono::milliseconds bound);
    void StillAsking();
    void NotTyped();
    void CloseRequest();
    void CloseSession();

    // The bus in the loop.
    void Process();
    void ArmTimer();
    void StopWatching();
    void Note(const std::string& line);
    void Problem(const std::string& problem);

    PortalSetup setup_;
    sd_bus* bus_;
    std::string sender_;
    bool watching_ = false;
    bool askAgainOffered_ = false;
    bool busGone_ = false;
    State state_ = State::kAsking;
    std::string problem_;
    std::uint32_t version_ = 1;
    bool toldVersion_ = false;
    bool toldKeyError_ = false;
    std::string session_;
    std::string requestPath_;
    unsigned requests_ = 0;
    unsigned sessions_ = 0;
    std::unique_ptr<BusTimer> timer_;                           // while the loop reads the bus
    Clock::time_point responseDue_ = Clock::time_point::max();  // the Response waited for
    std::chrono::milliseconds responseBound_{};
    Step next_ = Step::kSessionCreated;
    Slot call_, request_, closedWatch_, ownerWatch_;
    UntypableKeys untypable_{setup_.notes};
};

}  // namespace platform
