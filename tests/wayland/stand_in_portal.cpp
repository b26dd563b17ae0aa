// A stand-in for the desktop's RemoteDesktop portal on a test's own session bus: it owns
// org.freedesktop.portal.Desktop and answers CreateSession, SelectDevices and Start as the portal's
// documented interface says (the reply names a Request object, whose Response signal carries the
// answer), and writes each call it gets as a line of the record file:
//   CreateSession
//   SelectDevices types=1 persist_mode=2 restore_token=token-1
//   Start parent=
//   NotifyKeyboardKeycode 29 1
// Options: --record FILE (else standard output), --version N (of the interface, 2 by default),
// --refuse (Start answers 1, the user said no), --refuse-first (only the first Start does),
// --hold-start (Start answers only on SIGUSR2), --token TOKEN (given back by Start where
// persist_mode was asked), --silent METHOD (its Request never gets a Response, as a portal whose
// desktop hangs), --no-reply METHOD (the call itself is never answered). A request closed by its
// caller is recorded as "Request.Close". SIGUSR1 closes the session as the desktop would
// (Closed); SIGTERM ends it, and the name goes with it. Prints "ready" once it owns the name.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

constexpr char kObject[] = "/org/freedesktop/portal/desktop";

struct Portal {
    sd_bus* bus = nullptr;
    std::FILE* record = nullptr;
    std::uint32_t version = 2;
    bool refuse = false;
    bool refuseFirst = false;
    bool holdStart = false;
    std::set<std::string> silent;   // methods whose Request is never answered
    std::set<std::string> noReply;  // methods never answered at all
    std::string token = "token-1";
    std::string session;        // the session's object path, once made
    std::string heldRequest;    // the Start request waiting for SIGUSR2
    bool persistAsked = false;  // SelectDevices asked for persist_mode
};

void Record(Portal* portal, const std::string& line) {
    std::fprintf(portal->record, "%s\n", line.c_str());
    std::fflush(portal->record);
}

// "1_42" for ":1.42", as the portal names its objects after the caller.
std::string SenderPart(sd_bus_message* message) {
    std::string part;
    for (const char* c = sd_bus_message_get_sender(message) + 1; *c != '\0'; ++c)
        part += *c == '.' ? '_' : *c;
    return part;
}

// Reads an a{sv} of strings and numbers into text: "types=1 persist_mode=2".
std::map<std::string, std::string> ReadOptions(sd_bus_message* message) {
    std::map<std::string, std::string> options;
    sd_bus_message_enter_container(message, 'a', "{sv}");
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(message, "s", &key);
        const char* contents = nullptr;
        sd_bus_message_peek_type(message, nullptr, &contents);
        if (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0) {
            const char* text = nullptr;
            sd_bus_message_read(message, "v", contents, &text);
            options[key] = text;
        } else if (std::strcmp(contents, "u") == 0) {
            std::uint32_t number = 0;
            sd_bus_message_read(message, "v", "u", &number);
            options[key] = std::to_string(number);
        } else {
            sd_bus_message_skip(message, "v");
            options[key] = "?";
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return options;
}

std::string RequestPath(sd_bus_message* call, const std::map<std::string, std::string>& options) {
    auto token = options.find("handle_token");
    return std::string(kObject) + "/request/" + SenderPart(call) + "/" +
           (token != options.end() ? token->second : "t");
}

void Respond(Portal* portal, const std::string& request, std::uint32_t response,
             const std::map<std::string, std::pair<char, std::string>>& results) {
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(portal->bus, &signal, request.c_str(),
                              "org.freedesktop.portal.Request", "Response");
    sd_bus_message_append(signal, "u", response);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    for (const auto& [key, value] : results) {
        if (value.first == 'u') {
            sd_bus_message_append(signal, "{sv}", key.c_str(), "u",
                                  static_cast<std::uint32_t>(std::stoul(value.second)));
        } else {
            const char type[2] = {value.first, '\0'};
            sd_bus_message_append(signal, "{sv}", key.c_str(), type, value.second.c_str());
        }
    }
    sd_bus_message_close_container(signal);
    sd_bus_send(portal->bus, signal, nullptr);
    sd_bus_message_unref(signal);
}

void AnswerStart(Portal* portal, const std::string& request) {
    if (portal->refuse || portal->refuseFirst) {
        portal->refuseFirst = false;
        Respond(portal, request, 1, {});
        return;
    }
    std::map<std::string, std::pair<char, std::string>> results{{"devices", {'u', "1"}}};
    if (portal->persistAsked) results["restore_token"] = {'s', portal->token};
    Respond(portal, request, 0, results);
}

// Replies to the call with its Request object, as the portal does; false when the method is to
// leave its Request unanswered (or is never answered at all).
bool ReplyWithRequest(Portal* portal, sd_bus_message* call, const char* method,
                      const std::string& request) {
    if (portal->noReply.count(method) != 0) return false;
    sd_bus_reply_method_return(call, "o", request.c_str());
    return portal->silent.count(method) == 0;
}

int CreateSession(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* portal = static_cast<Portal*>(data);
    const auto options = ReadOptions(call);
    Record(portal, "CreateSession");
    const std::string request = RequestPath(call, options);
    auto token = options.find("session_handle_token");
    portal->session = std::string(kObject) + "/session/" + SenderPart(call) + "/" +
                      (token != options.end() ? token->second : "s");
    if (ReplyWithRequest(portal, call, "CreateSession", request))
        Respond(portal, request, 0, {{"session_handle", {'s', portal->session}}});
    return 1;
}

std::string Joined(const std::map<std::string, std::string>& options) {
    std::string text;
    for (const char* key : {"types", "persist_mode", "restore_token"}) {
        auto found = options.find(key);
        if (found != options.end()) text += " " + std::string(key) + "=" + found->second;
    }
    return text;
}

int SelectDevices(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* portal = static_cast<Portal*>(data);
    const char* session = nullptr;
    sd_bus_message_read(call, "o", &session);
    const auto options = ReadOptions(call);
    portal->persistAsked = options.count("persist_mode") != 0;
    Record(portal, "SelectDevices" + Joined(options));
    const std::string request = RequestPath(call, options);
    if (ReplyWithRequest(portal, call, "SelectDevices", request)) Respond(portal, request, 0, {});
    return 1;
}

int Start(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* portal = static_cast<Portal*>(data);
    const char *session = nullptr, *parent = nullptr;
    sd_bus_message_read(call, "os", &session, &parent);
    const auto options = ReadOptions(call);
    Record(portal, "Start parent=" + std::string(parent));
    const std::string request = RequestPath(call, options);
    if (!ReplyWithRequest(portal, call, "Start", request)) return 1;
    if (portal->holdStart) {
        portal->heldRequest = request;
    } else {
        AnswerStart(portal, request);
    }
    return 1;
}

int NotifyKeycode(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* portal = static_cast<Portal*>(data);
    const char* session = nullptr;
    sd_bus_message_read(call, "o", &session);
    ReadOptions(call);
    std::int32_t code = 0;
    std::uint32_t state = 0;
    sd_bus_message_read(call, "iu", &code, &state);
    Record(portal, "NotifyKeyboardKeycode " + std::to_string(code) + " " + std::to_string(state));
    return sd_bus_reply_method_return(call, "");
}

int CloseSession(sd_bus_message* call, void* data, sd_bus_error*) {
    Record(static_cast<Portal*>(data), "Session.Close");
    return sd_bus_reply_method_return(call, "");
}

int CloseRequest(sd_bus_message* call, void* data, sd_bus_error*) {
    Record(static_cast<Portal*>(data), "Request.Close");
    return sd_bus_reply_method_return(call, "");
}

int Version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
            sd_bus_error*) {
    return sd_bus_message_append(reply, "u", static_cast<Portal*>(data)->version);
}

int DeviceTypes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 7u);
}

const sd_bus_vtable kRemoteDesktop[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", Version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AvailableDeviceTypes", "u", DeviceTypes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", CreateSession, 0),
    SD_BUS_METHOD("SelectDevices", "oa{sv}", "o", SelectDevices, 0),
    SD_BUS_METHOD("Start", "osa{sv}", "o", Start, 0),
    SD_BUS_METHOD("NotifyKeyboardKeycode", "oa{sv}iu", "", NotifyKeycode, 0),
    SD_BUS_VTABLE_END};

// Every session object answers Close; Closed is sent on SIGUSR1.
const sd_bus_vtable kSession[] = {SD_BUS_VTABLE_START(0),
                                  SD_BUS_METHOD("Close", "", "", CloseSession, 0),
                                  SD_BUS_SIGNAL("Closed", "a{sv}", 0), SD_BUS_VTABLE_END};

// Every request object answers Close.
const sd_bus_vtable kRequest[] = {SD_BUS_VTABLE_START(0),
                                  SD_BUS_METHOD("Close", "", "", CloseRequest, 0),
                                  SD_BUS_SIGNAL("Response", "ua{sv}", 0), SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
    Portal portal;
    const char* recordPath = nullptr;  // standard output, after "ready"
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--record" && i + 1 < argc)
            recordPath = argv[++i];
        else if (arg == "--version" && i + 1 < argc)
            portal.version = std::stoul(argv[++i]);
        else if (arg == "--token" && i + 1 < argc)
            portal.token = argv[++i];
        else if (arg == "--refuse")
            portal.refuse = true;
        else if (arg == "--refuse-first")
            portal.refuseFirst = true;
        else if (arg == "--silent" && i + 1 < argc)
            portal.silent.insert(argv[++i]);
        else if (arg == "--no-reply" && i + 1 < argc)
            portal.noReply.insert(argv[++i]);
        else if (arg == "--hold-start")
            portal.holdStart = true;
    }
    portal.record = recordPath != nullptr ? std::fopen(recordPath, "a") : stdout;
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (portal.record == nullptr || signalFd < 0 || sd_bus_open_user(&portal.bus) < 0) {
        std::fprintf(stderr, "stand_in_portal: cannot start\n");
        return 1;
    }
    sd_bus_add_object_vtable(portal.bus, nullptr, kObject, "org.freedesktop.portal.RemoteDesktop",
                             kRemoteDesktop, &portal);
    sd_bus_add_fallback_vtable(portal.bus, nullptr, "/org/freedesktop/portal/desktop/session",
                               "org.freedesktop.portal.Session", kSession, nullptr, &portal);
    sd_bus_add_fallback_vtable(portal.bus, nullptr, "/org/freedesktop/portal/desktop/request",
                               "org.freedesktop.portal.Request", kRequest, nullptr, &portal);
    if (sd_bus_request_name(portal.bus, "org.freedesktop.portal.Desktop", 0) < 0) {
        std::fprintf(stderr, "stand_in_portal: cannot own the name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        while (sd_bus_process(portal.bus, nullptr) > 0) {
        }
        sd_bus_flush(portal.bus);
        pollfd fds[2] = {{sd_bus_get_fd(portal.bus), POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if ((fds[1].revents & POLLIN) == 0) continue;
        signalfd_siginfo info{};
        if (read(signalFd, &info, sizeof info) != sizeof info) continue;
        if (info.ssi_signo == SIGUSR1 && !portal.session.empty()) {
            sd_bus_emit_signal(portal.bus, portal.session.c_str(), "org.freedesktop.portal.Session",
                               "Closed", "a{sv}", 0);
            Record(&portal, "Closed");
        } else if (info.ssi_signo == SIGUSR2 && !portal.heldRequest.empty()) {
            AnswerStart(&portal, portal.heldRequest);
            portal.heldRequest.clear();
        } else if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
            break;
        }
    }
    sd_bus_flush_close_unref(portal.bus);
    return 0;
}
