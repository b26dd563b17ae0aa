#include "platform/portal/portal_bus.h"

#include <cerrno>
#include <cstring>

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

}  // namespace platform
