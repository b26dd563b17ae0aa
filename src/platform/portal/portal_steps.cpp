// Asking the desktop's portal for leave to type, step by step: each method's call names a
// Request object, whose Response carries the answer and leads to the next step.
#include <cstring>

#include "platform/portal/portal_session.h"
#include "platform/portal/restore_token.h"

namespace platform {
namespace {

constexpr std::uint32_t kKeyboard = 1;  // SelectDevices' types
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::uint32_t kResponseSuccess = 0;
constexpr std::uint32_t kResponseCancelled = 1;

}  // namespace

// Answers the property question that Ask sends, and starts the chain with CreateSession.
int PortalSession::OnVersion(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* self = static_cast<PortalSession*>(data);
    self->call_.reset();
    std::uint32_t version = 1;
    // A call that ran out of time also arrives as a method error, so it is sorted out first; the
    // state then becomes kNoAnswer instead of kRefused.
    if (self->Unanswered(reply)) return 0;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        // A portal without the interface answers the property with an error.
        self->Refused("the desktop's portal has no remote desktop (" +
                      ErrorText(sd_bus_message_get_error(reply)) + ")");
        return 0;
    }
    // If this cannot be read, the version stays 1 and the persistence options are left out later.
    sd_bus_message_read(reply, "v", "u", &version);
    self->version_ = version;
    if (version < 2 && !self->toldVersion_) {
        self->toldVersion_ = true;
        self->Note("Keys: the desktop's portal (RemoteDesktop version " + std::to_string(version) +
                   ") cannot remember its answer, so the desktop asks at every start.");
    }
    // Sessions have a counter of their own: the first ask names its session "tellgate1", a second
    // ask "tellgate2".
    self->Request("CreateSession",
                  {{"session_handle_token", "tellgate" + std::to_string(++self->sessions_)}},
                  Step::kSessionCreated);
    return 0;
}

// Request sets next_ before it sends its call, so this picks the step that belongs to the Response
// just taken.
void PortalSession::Continue(const Options& results) {
    switch (next_) {
        case Step::kSessionCreated:
            return OnSessionCreated(results);
        case Step::kDevicesSelected:
            return OnDevicesSelected();
        case Step::kStarted:
            return OnStarted(results);
    }
}

void PortalSession::OnSessionCreated(const Options& results) {
    session_ = TextOption(results, "session_handle");
    if (session_.empty()) return Refused("the desktop's portal made no session");
    sd_bus_slot* slot = nullptr;
    // Watched from here on, so that a session closed during the later steps ends the asking too,
    // not only the typing.
    sd_bus_match_signal_async(bus_, &slot, kPortalService, session_.c_str(),
                              "org.freedesktop.portal.Session", "Closed", OnClosed, nullptr, this);
    closedWatch_.reset(slot);
    Options options{{"types", kKeyboard}};
    if (version_ >= 2) {
        options["persist_mode"] = kPersistUntilRevoked;
        // With no token kept, the option is left out altogether rather than sent empty.
        const std::string token = ReadRestoreToken(setup_.stateDir);
        if (!token.empty()) options["restore_token"] = token;
    }
    Request("SelectDevices", options, Step::kDevicesSelected);
}

void PortalSession::OnDevicesSelected() { Request("Start", {}, Step::kStarted); }

void PortalSession::OnStarted(const Options& results) {
    // The devices are a bit mask: 3 & 1 is 1 and passes, 2 & 1 is 0 and is refused. A reply
    // without the entry falls back to kKeyboard and passes. After a refusal session_ stays set,
    // and CloseSession ends it at the next Ask or in the destructor.
    if ((NumberOption(results, "devices", kKeyboard) & kKeyboard) == 0)
        return Refused("the desktop did not give Tellgate a keyboard");
    const std::string token = TextOption(results, "restore_token");
    std::string remembered;
    // A token given here replaces the kept one; without one the file stays as it is. Failing to
    // keep it does not stop the typing, it only changes the log line.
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
void PortalSession::Request(const char* method, Options options, Step next) {
    // The count goes on across asks, so no two requests of this object share a path. With the
    // unique name ":1.42", the third request is awaited at
    // "/org/freedesktop/portal/desktop/request/1_42/tellgate3".
    const std::string token = "tellgate" + std::to_string(++requests_);
    options["handle_token"] = token;
    next_ = next;
    // Start's answer is the user's, who may take a while; the others' need nobody.
    responseBound_ = next == Step::kStarted ? setup_.questionBound : setup_.answerBound;
    // The timer is not set here: this runs inside callbacks that Process dispatches, and Process
    // arms it for the new deadline once they are done.
    responseDue_ = Clock::now() + responseBound_;
    // Watched before the call, so that a fast answer is not missed.
    requestPath_ = std::string(kPortalObject) + "/request/" + sender_ + "/" + token;
    WatchResponse(requestPath_);
    sd_bus_message* call = nullptr;
    // A negative r skips the steps that remain and ends in Refused below, which also drops the
    // watch and the deadline set above.
    int r = sd_bus_message_new_method_call(bus_, &call, kPortalService, kPortalObject,
                                           kRemoteDesktop, method);
    // CreateSession is the one call made before there is a session path to pass.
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
    // Replacing the slot also drops a call still pending from the step before, so its reply cannot
    // put an old path into requestPath_.
    call_.reset(slot);
    if (r < 0) Refused("cannot ask the desktop's portal (" + std::string(std::strerror(-r)) + ")");
}

void PortalSession::WatchResponse(const std::string& path) {
    sd_bus_slot* slot = nullptr;
    sd_bus_match_signal_async(bus_, &slot, kPortalService, path.c_str(),
                              "org.freedesktop.portal.Request", "Response", OnResponse, nullptr,
                              this);
    request_.reset(slot);
}

// The reply only tells where the Response will come from; the answer itself reaches OnResponse.
int PortalSession::OnRequestHandle(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* self = static_cast<PortalSession*>(data);
    self->call_.reset();
    // The Response is still watched after this, so the request can be answered late.
    if (self->Unanswered(reply)) return 0;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        self->Refused("the desktop's portal refused the request (" +
                      ErrorText(sd_bus_message_get_error(reply)) + ")");
        return 0;
    }
    const char* handle = nullptr;
    // A portal older than the handle_token naming has its own path for the request.
    if (sd_bus_message_read(reply, "o", &handle) >= 0 && handle != self->requestPath_) {
        // OnResponse compares against this path and CloseRequest calls it, so it has to change
        // together with the watch.
        self->requestPath_ = handle;
        self->WatchResponse(handle);
    }
    return 0;
}

int PortalSession::OnResponse(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* self = static_cast<PortalSession*>(data);
    // A Response is of use only while an answer is awaited, and only from the current request; one
    // from an earlier path is ignored.
    if ((self->state_ != State::kAsking && self->state_ != State::kNoAnswer) ||
        std::strcmp(sd_bus_message_get_path(signal), self->requestPath_.c_str()) != 0)
        return 0;
    std::uint32_t response = 2;
    Options results;
    // The code may have been read as success before the results fail to parse, so it is set back
    // to a value that is neither success nor cancelled.
    if (sd_bus_message_read(signal, "u", &response) < 0 || ReadOptions(signal, &results) < 0)
        response = 2;
    // Cleared before Continue, because the next step's Request sets its own watch and deadline in
    // these same fields; clearing them afterwards would lose that step's Response.
    self->request_.reset();
    self->responseDue_ = Clock::time_point::max();
    if (response == kResponseSuccess) {
        // Deadlines count only in kAsking, so without this the steps after a late answer would
        // wait with no bound.
        if (self->state_ == State::kNoAnswer) self->StillAsking();
        self->Continue(results);
    } else {
        self->Refused(response == kResponseCancelled ? "the user said no when the desktop asked"
                                                     : "the desktop's portal ended the request");
    }
    return 0;
}

}  // namespace platform
