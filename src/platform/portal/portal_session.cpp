#include "platform/portal/portal_session.h"

#include <cerrno>
#include <cstring>

#include "platform/shell.h"
#include "platform/vk_table.h"

namespace platform {
namespace {

constexpr char kNotAnsweredYet[] = "the desktop has not answered yet whether Tellgate may type";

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

}  // namespace

PortalSession::PortalSession(const PortalSetup& setup, sd_bus* bus) : setup_(setup), bus_(bus) {
    const char* unique = nullptr;
    sd_bus_get_unique_name(bus_, &unique);
    // The portal names its request objects after our unique name: ":1.42" becomes "1_42".
    for (const char* c = unique != nullptr ? unique + 1 : ""; *c != '\0'; ++c)
        sender_ += *c == '.' ? '_' : *c;
    // A call the portal leaves unanswered ends at the bound: sd-bus keeps the bounds, and the
    // timer wakes the loop for them and for the Response a request waits for.
    sd_bus_set_method_call_timeout(
        bus_, std::chrono::duration_cast<std::chrono::microseconds>(setup_.answerBound).count());
    if (setup_.loop != nullptr) {
        watching_ = setup_.loop->WatchDescriptor(sd_bus_get_fd(bus_), [this] { Process(); });
        if (watching_) timer_ = std::make_unique<BusTimer>(*setup_.loop, [this] { Process(); });
    }
    sd_bus_slot* slot = nullptr;
    sd_bus_match_signal_async(bus_, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameOwnerChanged", OnOwnerChanged, nullptr,
                              this);
    ownerWatch_.reset(slot);
    if (setup_.offerAskAgain) askAgainOffered_ = setup_.offerAskAgain([this] { Ask(); });
}

PortalSession::~PortalSession() {
    if (askAgainOffered_) setup_.offerAskAgain({});
    StopWatching();
    CloseRequest();
    CloseSession();
    ownerWatch_.reset();
    sd_bus_flush_close_unref(bus_);
}

bool PortalSession::Inject(std::uint16_t virtualKey, bool press) {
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
    int r = sd_bus_message_new_method_call(bus_, &call, kPortalService, kPortalObject,
                                           kRemoteDesktop, "NotifyKeyboardKeycode");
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

void PortalSession::Ask() {
    CloseRequest();
    CloseSession();
    state_ = State::kAsking;
    problem_ = kNotAnsweredYet;
    Problem(problem_);
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_call_method_async(bus_, &slot, kPortalService, kPortalObject,
                                           "org.freedesktop.DBus.Properties", "Get", OnVersion,
                                           this, "ss", kRemoteDesktop, "version");
    call_.reset(slot);
    if (r < 0) Refused("cannot ask the desktop's portal (" + std::string(std::strerror(-r)) + ")");
    ArmTimer();
}

int PortalSession::OnClosed(sd_bus_message*, void* data, sd_bus_error*) {
    auto* self = static_cast<PortalSession*>(data);
    self->closedWatch_.reset();
    self->session_.clear();  // closed already: nothing to close
    self->Refused("the desktop closed the session that typed them");
    return 0;
}

int PortalSession::OnOwnerChanged(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* self = static_cast<PortalSession*>(data);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &before, &after) < 0) return 0;
    if (std::strcmp(name, kPortalService) == 0 && *after == '\0' &&
        self->state_ != State::kRefused) {
        self->session_.clear();
        self->Refused("the desktop's portal has gone");
    }
    return 0;
}

int PortalSession::OnKeyReply(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* self = static_cast<PortalSession*>(data);
    if (sd_bus_message_is_method_error(reply, nullptr) && !self->toldKeyError_) {
        self->toldKeyError_ = true;
        self->Note("ERROR - The desktop's portal did not type a key (" +
                   ErrorText(sd_bus_message_get_error(reply)) + ").");
    }
    return 0;
}

void PortalSession::Refused(const std::string& why) {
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
bool PortalSession::Unanswered(sd_bus_message* reply) {
    if (!sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NO_REPLY)) return false;
    NotAnswered(setup_.answerBound);
    return true;
}

// The desktop has not answered within `bound`: the tooltip and the log say so once, and its
// request is still listened to, so that an answer that comes late is not lost.
void PortalSession::NotAnswered(std::chrono::milliseconds bound) {
    if (state_ != State::kAsking) return;
    state_ = State::kNoAnswer;
    responseDue_ = Clock::time_point::max();
    problem_ =
        "the desktop did not answer within " + BoundText(bound) + " whether Tellgate may type";
    Problem(problem_);
    NotTyped();
}

// A late answer came: the steps go on.
void PortalSession::StillAsking() {
    state_ = State::kAsking;
    problem_ = kNotAnsweredYet;
    Problem(problem_);
}

void PortalSession::NotTyped() {
    Note("ERROR - Shortcuts are not typed: " + problem_ +
         (askAgainOffered_ ? " (the tray menu can ask again)." : "."));
}

// Takes the desktop's question down: the request under way is ended.
void PortalSession::CloseRequest() {
    if (request_ == nullptr) return;
    request_.reset();
    sd_bus_call_method_async(bus_, nullptr, kPortalService, requestPath_.c_str(),
                             "org.freedesktop.portal.Request", "Close", nullptr, nullptr, "");
}

void PortalSession::CloseSession() {
    closedWatch_.reset();
    if (session_.empty()) return;
    sd_bus_call_method_async(bus_, nullptr, kPortalService, session_.c_str(),
                             "org.freedesktop.portal.Session", "Close", nullptr, nullptr, "");
    session_.clear();
}

// Handles what the bus has for us, the ends of calls that ran out of time included; then
// says whether the Response waited for is overdue, and sets the timer for what is due next.
void PortalSession::Process() {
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

void PortalSession::ArmTimer() {
    if (timer_ != nullptr)
        timer_->Arm(bus_, state_ == State::kAsking ? responseDue_ : Clock::time_point::max());
}

void PortalSession::StopWatching() {
    timer_.reset();
    if (watching_) setup_.loop->UnwatchDescriptor(sd_bus_get_fd(bus_));
    watching_ = false;
}

void PortalSession::Note(const std::string& line) {
    if (setup_.notes) setup_.notes(line);
}

void PortalSession::Problem(const std::string& problem) {
    if (setup_.onProblem) setup_.onProblem(problem);
}

}  // namespace platform
