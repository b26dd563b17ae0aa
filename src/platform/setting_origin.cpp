#include "platform/setting_origin.h"

#include <cstdio>

#include "platform/core/escape.h"

namespace platform {

std::string NameSetting(const std::string& key, const std::string& value,
                        const SettingOrigin& origin) {
    switch (origin.kind) {
        case SettingOrigin::Kind::kFile:
            return key + " = " + TomlString(ShortPiece(value)) + " in " + origin.file;
        case SettingOrigin::Kind::kBuiltIn:
            return value + " by default";
        case SettingOrigin::Kind::kCommandLine:
            break;
    }
    return "--" + key + " " + ShortPiece(value);
}

std::string NameSettingAt(const std::string& key, const std::string& value,
                          const SettingOrigin& origin) {
    if (origin.kind != SettingOrigin::Kind::kFile || origin.line == 0)
        return NameSetting(key, value, origin);
    return origin.file + ":" + std::to_string(origin.line) + ":" + std::to_string(origin.column) +
           ": " + key + " = " + TomlString(ShortPiece(value));
}

std::string SettingPlace(const std::string& key, const SettingOrigin& origin) {
    switch (origin.kind) {
        case SettingOrigin::Kind::kFile:
            return origin.file;
        case SettingOrigin::Kind::kBuiltIn:
            return "default";
        case SettingOrigin::Kind::kCommandLine:
            break;
    }
    return "--" + key;
}

// toml++ would pick single quotes where it can; people write double ones.
std::string TomlString(const std::string& text) {
    std::string out = "\"";
    // Works byte by byte. Bytes from 0x80 up are copied unchanged, so UTF-8 text stays whole; the
    // unsigned cast below keeps them from comparing as less than 0x20 where char is signed.
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace platform
