// The small parts of talking to the portal over sd-bus: the a{sv} options we send and the
// results we read back.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace platform {

// An option's value: the portal's options we use are strings, object paths or numbers.
struct ObjectPath {
    std::string path;
};
using OptionValue = std::variant<std::string, ObjectPath, std::uint32_t>;
using Options = std::map<std::string, OptionValue>;

// Appends `options` to `message` as an a{sv}; a negative errno on failure.
int AppendOptions(sd_bus_message* message, const Options& options);

// Reads an a{sv} from `message`, keeping its string, object path and uint32 values (others are
// skipped); a negative errno on failure.
int ReadOptions(sd_bus_message* message, Options* options);

// The value kept under `key` as text ("" when absent or not text) or number (`fallback`).
std::string TextOption(const Options& options, const std::string& key);
std::uint32_t NumberOption(const Options& options, const std::string& key, std::uint32_t fallback);

// What a reply that is an error says: "org.freedesktop.DBus.Error.ServiceUnknown: ...".
std::string ErrorText(const sd_bus_error* error);

}  // namespace platform
