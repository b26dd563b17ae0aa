#include "platform/portal/portal_keys.h"

#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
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
        if (setup_.loop != nullptr)
            watching_ = setup_.loop->WatchDescriptor(sd_bus_get_fd(bus_), [this] { Process(); });
        sd_bus_slot* slot = nullptr;
        sd_bus_match_signal_async(bus_, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameOwnerChanged", OnOwnerChanged,
                                  nullptr, this);
        ownerWatch_.reset(slot);
        if (setup_.offerAskAgain) askAgainOffered_ = setup_.offerAskAgain([this] { Ask(); });
    }

    ~PortalSession() override {
        if (askAgainOffered_) setup_.offerAskAgain({});
        if (watching_) setup_.loop->UnwatchDescriptor(sd_bus_get_fd(bus_));
        CloseSession();
        ownerWatch_.reset();
        request_.reset();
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
        if (setup_.loop == nullptr || !watching_) Process();
        return r >= 0;
    }

    void Ask() {
        CloseSession();
        state_ = State::kAsking;
        problem_ = "the desktop has not answered yet whether Tellgate may type";
        Problem(problem_);
        sd_bus_slot* slot = nullptr;
        const int r = sd_bus_call_method_async(bus_, &slot, kService, kObject,
                                               "org.freedesktop.DBus.Properties", "Get", OnVersion,
                                               this, "ss", kRemoteDesktop, "version");
        call_.reset(slot);
        if (r < 0)
            Refused("cannot ask the desktop's portal (" + std::string(std::strerror(-r)) + ")");
    }

  private:
    enum class State { kAsking, kReady, kRefused };
    // Which answer the request under way waits for.
    enum class Step { kSessionCreated, kDevicesSelected, kStarted };

    static int OnVersion(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalSession*>(data);
        self->call_.reset();
        std::uint32_t version = 1;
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
        self->Request("CreateSession", {{"session_handle_token", std::string("tellgate")}},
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
        if (self->state_ != State::kAsking ||
            std::strcmp(sd_bus_message_get_path(signal), self->requestPath_.c_str()) != 0)
            return 0;
        std::uint32_t response = 2;
        Options results;
        if (sd_bus_message_read(signal, "u", &response) < 0 || ReadOptions(signal, &results) < 0)
            response = 2;
        self->request_.reset();
        if (response == kResponseSuccess) {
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
        problem_ = why;
        Problem(why);
        if (first) {
            Note("ERROR - Shortcuts are not typed: " + why +
                 (askAgainOffered_ ? " (the tray menu can ask again)." : "."));
        }
    }

    void CloseSession() {
        closedWatch_.reset();
        if (session_.empty()) return;
        sd_bus_call_method_async(bus_, nullptr, kService, session_.c_str(),
                                 "org.freedesktop.portal.Session", "Close", nullptr, nullptr, "");
        session_.clear();
    }

    void Process() {
        int r;
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r < 0 && !busGone_) {
            busGone_ = true;
            if (watching_) setup_.loop->UnwatchDescriptor(sd_bus_get_fd(bus_));
            watching_ = false;
            session_.clear();
            Refused("the session bus has gone (" + std::string(std::strerror(-r)) + ")");
        }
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
    Step next_ = Step::kSessionCreated;
    Slot call_, request_, closedWatch_, ownerWatch_;
    UntypableKeys untypable_{setup_.notes};
};

// Whether the bus has the portal running or can start it.
bool PortalThere(sd_bus* bus, std::string* error) {
    sd_bus_error failure{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    int owned = 0;
    int r =
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &failure, &reply, "s", kService);
    if (r >= 0) sd_bus_message_read(reply, "b", &owned);
    reply = sd_bus_message_unref(reply);
    if (r >= 0 && !owned) {
        r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListActivatableNames", &failure, &reply,
                               "");
        char** names = nullptr;
        if (r >= 0 && sd_bus_message_read_strv(reply, &names) >= 0 && names != nullptr) {
            for (char** name = names; *name != nullptr; ++name) {
                if (std::strcmp(*name, kService) == 0) owned = 1;
                std::free(*name);
            }
            std::free(names);
        }
        sd_bus_message_unref(reply);
    }
    if (r < 0) {
        *error = "the session bus did not answer (" + ErrorText(&failure) + ")";
    } else if (!owned) {
        *error = "the session bus has no desktop portal (" + std::string(kService) + ")";
    }
    sd_bus_error_free(&failure);
    return r >= 0 && owned;
}

}  // namespace

std::unique_ptr<KeyInjector> OpenPortalKeys(const PortalSetup& setup, std::string* error) {
    sd_bus* bus = nullptr;
    int r = 0;
    if (setup.busAddress.empty()) {
        r = sd_bus_open_user(&bus);
    } else if ((r = sd_bus_new(&bus)) >= 0) {
        if ((r = sd_bus_set_address(bus, setup.busAddress.c_str())) >= 0 &&
            (r = sd_bus_set_bus_client(bus, 1)) >= 0)
            r = sd_bus_start(bus);
        if (r < 0) bus = sd_bus_unref(bus);
    }
    if (r == -ENOMEDIUM) {
        *error = "no session bus (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)";
        return {};
    }
    if (r < 0) {
        *error = "cannot reach the session bus (" + std::string(std::strerror(-r)) + ")";
        return {};
    }
    sd_bus_set_method_call_timeout(bus, kBusAnswerUs);
    if (!PortalThere(bus, error)) {
        sd_bus_flush_close_unref(bus);
        return {};
    }
    auto session = std::make_unique<PortalSession>(setup, bus);
    session->Ask();
    return session;
}

}  // namespace platform
