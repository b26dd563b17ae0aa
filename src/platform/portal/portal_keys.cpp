#include "platform/portal/portal_keys.h"

#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/portal/portal_bus.h"
#include "platform/portal/restore_token.h"
#include "platform/shell.h"
#include "platform/vk_table.h"

namespace platform {
namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kObject[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t kKeyboard = 1;  // SelectDevices' types
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::uint32_t kResponseSuccess = 0;
constexpr std::uint32_t kResponseCancelled = 1;
// How long the bus itself may take to answer our start-up question (whether the portal is there).
constexpr std::uint64_t kBusAnswerUs = 5'000'000;
constexpr char kNotAnsweredYet[] = "the desktop has not answered yet whether Tellgate may type";

using Clock = std::chrono::steady_clock;

// "20 seconds", "2 minutes", "300 ms", as the log says a bound.
std::string BoundText(std::chrono::milliseconds bound) {
    const long long ms = bound.count();
    auto count = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    if (ms > 0 && ms % 60000 == 0) return count(ms / 60000, "minute");
    if (ms > 0 && ms % 1000 == 0) return count(ms / 1000, "second");
    return std::to_string(ms) + " ms";
}

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

class PortalSession final : public KeyInjector {
  public:
    PortalSession(const PortalSetup& setup, sd_bus* bus) : setup_(setup), bus_(bus) {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus_, &unique);
        // The portal names its request objects after our unique name: ":1.42" becomes "1_42".
        for (const char* c = unique != nullptr ? unique + 1 : ""; *c != '\0'; ++c)
            sender_ += *c == '.' ? '_' : *c;
        // A call the portal leaves unanswered ends at the bound: sd-bus keeps the bounds, and the
        // timer wakes the loop for them and for the Response a request waits for.
        sd_bus_set_method_call_timeout(
            bus_,
            std::chrono::duration_cast<std::chrono::microseconds>(setup_.answerBound).count());
        if (setup_.loop != nullptr) {
            watching_ = setup_.loop->WatchDescriptor(sd_bus_get_fd(bus_), [this] { Process(); });
            if (watching_) timer_ = std::make_unique<BusTimer>(*setup_.loop, [this] { Process(); });
        }
        sd_bus_slot* slot = nullptr;
        sd_bus_match_signal_async(bus_, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameOwnerChanged", OnOwnerChanged,
                                  nullptr, this);
        ownerWatch_.reset(slot);
        if (setup_.offerAskAgain) askAgainOffered_ = setup_.offerAskAgain([this] { Ask(); });
    }

    ~PortalSession() override {
        if (askAgainOffered_) setup_.offerAskAgain({});
        StopWatching();
        CloseRequest();
        CloseSession();
        ownerWatch_.reset();
        sd_bus_flush_close_unref(bus_);
    }

    bool Inject(std::uint16_t virtualKey, bool press) override {
        if (state_ != State::kReady) {
            // One line per shortcut: its main key, the one that is not a modifier.
            if (press && !IsModifierKey(virtualKey)) Note("Shortcut not typed: " + problem_ + ".");
            return false;
        }
        const std::uint16_t code = setup_.positions.Evdev(virtualKey);
        if (code == 0) {
            untypable_.Report(virtualKey, "no such key");
            return false;
        }
        sd_bus_message* call = nullptr;
        int r = sd_bus_message_new_method_call(bus_, &call, kService, kObject, kRemoteDesktop,
                                               "NotifyKeyboardKeycode");
        if (r >= 0) r = sd_bus_message_append(call, "o", session_.c_str());
        if (r >= 0) r = AppendOptions(call, {});
        if (r >= 0) {
            r = sd_bus_message_append(call, "iu", static_cast<std::int32_t>(code), press ? 1u : 0u);
        }
        if (r >= 0) r = sd_bus_call_async(bus_, nullptr, call, OnKeyReply, this, 0);
        sd_bus_message_unref(call);
        if (watching_) {
            ArmTimer();
        } else {
            Process();
        }
        return r >= 0;
    }

    // Asks the desktop from the start (again, from the tray: the question under way, if any, is
    // taken down first).
    void Ask() {
        CloseRequest();
        CloseSession();
        state_ = State::kAsking;
        problem_ = kNotAnsweredYet;
        Problem(problem_);
        sd_bus_slot* slot = nullptr;
        const int r = sd_bus_call_method_async(bus_, &slot, kService, kObject,
                                               "org.freedesktop.DBus.Properties", "Get", OnVersion,
                                               this, "ss", kRemoteDesktop, "version");
        call_.reset(slot);
        if (r < 0)
            Refused("cannot ask the desktop's portal (" + std::string(std::strerror(-r)) + ")");
        ArmTimer();
    }

  private:
    // kNoAnswer: a call or a request was not answered within its bound; a late answer is taken.
    enum class State { kAsking, kReady, kNoAnswer, kRefused };
    // Which answer the request under way waits for.
    enum class Step { kSessionCreated, kDevicesSelected, kStarted };

    static int OnVersion(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalSession*>(data);
        self->call_.reset();
        std::uint32_t version = 1;
        if (self->Unanswered(reply)) return 0;
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            // A portal without the interface answers the property with an error.
            self->Refused("the desktop's portal has no remote desktop (" +
                          ErrorText(sd_bus_message_get_error(reply)) + ")");
            return 0;
        }
        sd_bus_message_read(reply, "v", "u", &version);
        self->version_ = version;
        if (version < 2 && !self->toldVersion_) {
            self->toldVersion_ = true;
            self->Note("Keys: the desktop's portal (RemoteDesktop version " +
                       std::to_string(version) +
                       ") cannot remember its answer, so the desktop asks at every start.");
        }
        self->Request("CreateSession",
                      {{"session_handle_token", "tellgate" + std::to_string(++self->sessions_)}},
                      Step::kSessionCreated);
        return 0;
    }

    void Continue(const Options& results) {
        switch (next_) {
            case Step::kSessionCreated:
                return OnSessionCreated(results);
            case Step::kDevicesSelected:
                return OnDevicesSelected();
            case Step::kStarted:
                return OnStarted(results);
        }
    }

    void OnSessionCreated(const Options& results) {
        session_ = TextOption(results, "session_handle");
        if (session_.empty()) return Refused("the desktop's portal made no session");
        sd_bus_slot* slot = nullptr;
        sd_bus_match_signal_async(bus_, &slot, kService, session_.c_str(),
                                  "org.freedesktop.portal.Session", "Closed", OnClosed, nullptr,
                                  this);
        closedWatch_.reset(slot);
        Options options{{"types", kKeyboard}};
        if (version_ >= 2) {
            options["persist_mode"] = kPersistUntilRevoked;
            const std::string token = ReadRestoreToken(setup_.stateDir);
            if (!token.empty()) options["restore_token"] = token;
        }
        Request("SelectDevices", options, Step::kDevicesSelected);
    }

    void OnDevicesSelected() { Request("Start", {}, Step::kStarted); }

    void OnStarted(const Options& results) {
        if ((NumberOption(results, "devices", kKeyboard) & kKeyboard) == 0)
            return Refused("the desktop did not give Tellgate a keyboard");
        const std::string token = TextOption(results, "restore_token");
        std::string remembered;
        if (!token.empty()) {
            std::string why;
            if (WriteRestoreToken(setup_.stateDir, token, &why)) {
                remembered = ", and remembers it for the next start";
            } else {
                remembered = ", but its answer cannot be kept for the next start: " + why;
            }
        }
        state_ = State::kReady;
        problem_.clear();
        Problem("");
        Note("Keys: the desktop lets Tellgate type shortcuts" + remembered + ".");
    }

    // Sends `method` (session first, then options with a fresh handle_token, then for Start the
    // parent window) and waits for its Request's Response to go on with `next`.
    void Request(const char* method, Options options, Step next) {
        const std::string token = "tellgate" + std::to_string(++requests_);
        options["handle_token"] = token;
        next_ = next;
        // Start's answer is the user's, who may take a while; the others' need nobody.
        responseBound_ = next == Step::kStarted ? setup_.questionBound : setup_.answerBound;
        responseDue_ = Clock::now() + responseBound_;
        // Watched before the call, so that a fast answer is not missed.
        requestPath_ = std::string(kObject) + "/request/" + sender_ + "/" + token;
        WatchResponse(requestPath_);
        sd_bus_message* call = nullptr;
        int r =
            sd_bus_message_new_method_call(bus_, &call, kService, kObject, kRemoteDesktop, method);
        const bool withSession = std::strcmp(method, "CreateSession") != 0;
        if (r >= 0 && withSession) r = sd_bus_message_append(call, "o", session_.c_str());
        if (r >= 0 && std::strcmp(method, "Start") == 0) {
            const std::string parent = setup_.parentWindow ? setup_.parentWindow() : "";
            r = sd_bus_message_append(call, "s", parent.c_str());
        }
        if (r >= 0) r = AppendOptions(call, options);
        sd_bus_slot* slot = nullptr;
        if (r >= 0) r = sd_bus_call_async(bus_, &slot, call, OnRequestHandle, this, 0);
        sd_bus_message_unref(call);
        call_.reset(slot);
        if (r < 0)
            Refused("cannot ask the desktop's portal (" + std::string(std::strerror(-r)) + ")");
    }

    void WatchResponse(const std::string& path) {
        sd_bus_slot* slot = nullptr;
        sd_bus_match_signal_async(bus_, &slot, kService, path.c_str(),
                                  "org.freedesktop.portal.Request", "Response", OnResponse, nullptr,
                                  this);
        request_.reset(slot);
    }

    static int OnRequestHandle(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalSession*>(data);
        self->call_.reset();
        if (self->Unanswered(reply)) return 0;
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            self->Refused("the desktop's portal refused the request (" +
                          ErrorText(sd_bus_message_get_error(reply)) + ")");
            return 0;
        }
        const char* handle = nullptr;
        // A portal older than the handle_token naming has its own path for the request.
        if (sd_bus_message_read(reply, "o", &handle) >= 0 && handle != self->requestPath_) {
            self->requestPath_ = handle;
            self->WatchResponse(handle);
        }
        return 0;
    }

    static int OnResponse(sd_bus_message* signal, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalSession*>(data);
        if ((self->state_ != State::kAsking && self->state_ != State::kNoAnswer) ||
            std::strcmp(sd_bus_message_get_path(signal), self->requestPath_.c_str()) != 0)
            return 0;
        std::uint32_t response = 2;
        Options results;
        if (sd_bus_message_read(signal, "u", &response) < 0 || ReadOptions(signal, &results) < 0)
            response = 2;
        self->request_.reset();
        self->responseDue_ = Clock::time_point::max();
        if (response == kResponseSuccess) {
            if (self->state_ == State::kNoAnswer) self->StillAsking();
            self->Continue(results);
        } else {
            self->Refused(response == kResponseCancelled
                              ? "the user said no when the desktop asked"
                              : "the desktop's portal ended the request");
        }
        return 0;
    }

    static int OnClosed(sd_bus_message*, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalSession*>(data);
        self->closedWatch_.reset();
        self->session_.clear();  // closed already: nothing to close
        self->Refused("the desktop closed the session that typed them");
        return 0;
    }

    static int OnOwnerChanged(sd_bus_message* signal, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalSession*>(data);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(signal, "sss", &name, &before, &after) < 0) return 0;
        if (std::strcmp(name, kService) == 0 && *after == '\0' && self->state_ != State::kRefused) {
            self->session_.clear();
            self->Refused("the desktop's portal has gone");
        }
        return 0;
    }

    static int OnKeyReply(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalSession*>(data);
        if (sd_bus_message_is_method_error(reply, nullptr) && !self->toldKeyError_) {
            self->toldKeyError_ = true;
            self->Note("ERROR - The desktop's portal did not type a key (" +
                       ErrorText(sd_bus_message_get_error(reply)) + ").");
        }
        return 0;
    }

    void Refused(const std::string& why) {
        const bool first = state_ != State::kRefused;
        state_ = State::kRefused;
        call_.reset();
        request_.reset();
        responseDue_ = Clock::time_point::max();
        problem_ = why;
        Problem(why);
        if (first) NotTyped();
    }

    // Whether the reply is sd-bus's own for a call not answered within its bound, which is then
    // said as such.
    bool Unanswered(sd_bus_message* reply) {
        if (!sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NO_REPLY)) return false;
        NotAnswered(setup_.answerBound);
        return true;
    }

    // The desktop has not answered within `bound`: the tooltip and the log say so once, and its
    // request is still listened to, so that an answer that comes late is not lost.
    void NotAnswered(std::chrono::milliseconds bound) {
        if (state_ != State::kAsking) return;
        state_ = State::kNoAnswer;
        responseDue_ = Clock::time_point::max();
        problem_ =
            "the desktop did not answer within " + BoundText(bound) + " whether Tellgate may type";
        Problem(problem_);
        NotTyped();
    }

    // A late answer came: the steps go on.
    void StillAsking() {
        state_ = State::kAsking;
        problem_ = kNotAnsweredYet;
        Problem(problem_);
    }

    void NotTyped() {
        Note("ERROR - Shortcuts are not typed: " + problem_ +
             (askAgainOffered_ ? " (the tray menu can ask again)." : "."));
    }

    // Takes the desktop's question down: the request under way is ended.
    void CloseRequest() {
        if (request_ == nullptr) return;
        request_.reset();
        sd_bus_call_method_async(bus_, nullptr, kService, requestPath_.c_str(),
                                 "org.freedesktop.portal.Request", "Close", nullptr, nullptr, "");
    }

    void CloseSession() {
        closedWatch_.reset();
        if (session_.empty()) return;
        sd_bus_call_method_async(bus_, nullptr, kService, session_.c_str(),
                                 "org.freedesktop.portal.Session", "Close", nullptr, nullptr, "");
        session_.clear();
    }

    // Handles what the bus has for us, the ends of calls that ran out of time included; then
    // says whether the Response waited for is overdue, and sets the timer for what is due next.
    void Process() {
        if (busGone_) return;
        int r;
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r < 0) {
            busGone_ = true;
            StopWatching();
            session_.clear();
            request_.reset();
            Refused("the session bus has gone (" + std::string(std::strerror(-r)) + ")");
            return;
        }
        if (state_ == State::kAsking && Clock::now() >= responseDue_) NotAnswered(responseBound_);
        ArmTimer();
    }

    void ArmTimer() {
        if (timer_ != nullptr)
            timer_->Arm(bus_, state_ == State::kAsking ? responseDue_ : Clock::time_point::max());
    }

    void StopWatching() {
        timer_.reset();
        if (watching_) setup_.loop->UnwatchDescriptor(sd_bus_get_fd(bus_));
        watching_ = false;
    }

    void Note(const std::string& line) {
        if (setup_.notes) setup_.notes(line);
    }
    void Problem(const std::string& problem) {
        if (setup_.onProblem) setup_.onProblem(problem);
    }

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

}  // namespace

std::unique_ptr<KeyInjector> OpenPortalKeys(const PortalSetup& setup, std::string* error) {
    sd_bus* bus = OpenSessionBus(setup.busAddress, error);
    if (bus == nullptr) return {};
    // The start-up question is asked while Tellgate starts, and waited for; a bus that has not
    // answered it by then is taken as none.
    sd_bus_set_method_call_timeout(bus, kBusAnswerUs);
    if (!PortalThere(bus, kService, error)) {
        sd_bus_flush_close_unref(bus);
        return {};
    }
    auto session = std::make_unique<PortalSession>(setup, bus);
    session->Ask();
    return session;
}

}  // namespace platform
