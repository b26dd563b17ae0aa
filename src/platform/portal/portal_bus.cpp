#include "platform/portal/portal_bus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/shell.h"

namespace platform {

int AppendOptions(sd_bus_message* message, const Options& options) {
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    for (auto it = options.begin(); r >= 0 && it != options.end(); ++it) {
        const auto& [key, value] = *it;
        if (const auto* text = std::get_if<std::string>(&value)) {
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "s", text->c_str());
        } else if (const auto* path = std::get_if<ObjectPath>(&value)) {
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "o", path->path.c_str());
        } else {
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "u",
                                      std::get<std::uint32_t>(value));
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(message);
}

namespace {

// Reads one dictionary entry's variant into `options` (or skips it).
int ReadValue(sd_bus_message* message, const std::string& key, Options* options) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    if (r < 0) return r;
    if (contents != nullptr &&
        (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0)) {
        const char* text = nullptr;
        r = sd_bus_message_read(message, "v", contents, &text);
        if (r >= 0) (*options)[key] = std::string(text);
        return r;
    }
    if (contents != nullptr && std::strcmp(contents, "u") == 0) {
        std::uint32_t number = 0;
        r = sd_bus_message_read(message, "v", "u", &number);
        if (r >= 0) (*options)[key] = number;
        return r;
    }
    return sd_bus_message_skip(message, "v");
}

}  // namespace

int ReadOptions(sd_bus_message* message, Options* options) {
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(message, "s", &key);
        if (r < 0) return r;
        r = ReadValue(message, key, options);
        if (r < 0) return r;
        r = sd_bus_message_exit_container(message);
        if (r < 0) return r;
    }
    return r < 0 ? r : sd_bus_message_exit_container(message);
}

std::string TextOption(const Options& options, const std::string& key) {
    auto found = options.find(key);
    if (found == options.end()) return {};
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    return {};
}

std::uint32_t NumberOption(const Options& options, const std::string& key, std::uint32_t fallback) {
    auto found = options.find(key);
    if (found == options.end()) return fallback;
    if (const auto* number = std::get_if<std::uint32_t>(&found->second)) return *number;
    return fallback;
}

std::string ErrorText(const sd_bus_error* error) {
    if (error == nullptr || !sd_bus_error_is_set(error)) return "no answer";
    std::string text = error->name != nullptr ? error->name : "error";
    if (error->message != nullptr && *error->message != '\0')
        text += ": " + std::string(error->message);
    return text;
}

sd_bus* OpenSessionBus(const std::string& address, std::string* error) {
    sd_bus* bus = nullptr;
    int r = 0;
    if (address.empty()) {
        r = sd_bus_open_user(&bus);
    } else if ((r = sd_bus_new(&bus)) >= 0) {
        if ((r = sd_bus_set_address(bus, address.c_str())) >= 0 &&
            (r = sd_bus_set_bus_client(bus, 1)) >= 0)
            r = sd_bus_start(bus);
        if (r < 0) bus = sd_bus_unref(bus);
    }
    if (r == -ENOMEDIUM) {
        *error = "no session bus (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)";
        return nullptr;
    }
    if (r < 0) {
        *error = "cannot reach the session bus (" + std::string(std::strerror(-r)) + ")";
        return nullptr;
    }
    return bus;
}

bool PortalThere(sd_bus* bus, const char* service, std::string* error) {
    sd_bus_error failure{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    int owned = 0;
    int r =
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &failure, &reply, "s", service);
    if (r >= 0) sd_bus_message_read(reply, "b", &owned);
    reply = sd_bus_message_unref(reply);
    if (r >= 0 && !owned) {
        r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListActivatableNames", &failure, &reply,
                               "");
        char** names = nullptr;
        if (r >= 0 && sd_bus_message_read_strv(reply, &names) >= 0 && names != nullptr) {
            for (char** name = names; *name != nullptr; ++name) {
                if (std::strcmp(*name, service) == 0) owned = 1;
                std::free(*name);
            }
            std::free(names);
        }
        sd_bus_message_unref(reply);
    }
    if (r < 0) {
        *error = "the session bus did not answer (" + ErrorText(&failure) + ")";
    } else if (!owned) {
        *error = "the session bus has no desktop portal (" + std::string(service) + ")";
    }
    sd_bus_error_free(&failure);
    return r >= 0 && owned;
}

BusTimer::BusTimer(Shell& loop, std::function<void()> onDue) : loop_(loop) {
    if (!timer_.Valid()) return;
    watching_ = loop_.WatchDescriptor(timer_.Fd(), [this, onDue = std::move(onDue)] {
        timer_.Take();
        onDue();
    });
}

BusTimer::~BusTimer() {
    if (watching_) loop_.UnwatchDescriptor(timer_.Fd());
}

void BusTimer::Arm(sd_bus* bus, Clock::time_point deadline) {
    std::uint64_t busDue = UINT64_MAX;  // CLOCK_MONOTONIC, as steady_clock counts on Linux
    if (sd_bus_get_timeout(bus, &busDue) >= 0 && busDue != UINT64_MAX) {
        deadline = std::min(deadline, Clock::time_point(std::chrono::microseconds(busDue)));
    }
    if (deadline == Clock::time_point::max()) {
        timer_.Stop();
    } else {
        timer_.At(deadline);
    }
}

}  // namespace platform
