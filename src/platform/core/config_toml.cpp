#include "platform/core/config_toml.h"

#include "platform/core/escape.h"

namespace platform {

namespace {

// toml++'s descriptions, said plainly: "saw '\n'" shows the escape, not what the user sees.
std::string PlainDescription(std::string_view description) {
    std::string text(description);
    for (std::string::size_type at; (at = text.find("'\\n'")) != std::string::npos;)
        text.replace(at, 4, "the end of the line");
    if (text.ends_with("could not determine value type"))
        text += " (a text needs quotes, as \"xtest\")";
    return text;
}

std::string Join(const std::string& prefix, std::string_view key) {
    return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string NulProblem(const std::string& path, const toml::source_position& at,
                       const std::string& key) {
    return ConfigPlace(path, at) + ": " + ShortPiece(key) +
           ": holds a NUL character (U+0000), which no key or value may";
}

// The first key or string under `node` that holds a NUL, told as an error.
std::string FindNul(const toml::node& node, const std::string& key, const std::string& path) {
    if (const toml::table* table = node.as_table()) {
        for (auto&& [name, child] : *table) {
            const std::string joined = Join(key, name.str());
            if (HoldsNul(name.str())) return NulProblem(path, name.source().begin, joined);
            if (std::string found = FindNul(child, joined, path); !found.empty()) return found;
        }
    } else if (const toml::array* array = node.as_array()) {
        for (const toml::node& child : *array)
            if (std::string found = FindNul(child, key, path); !found.empty()) return found;
    } else if (const toml::value<std::string>* text = node.as_string()) {
        if (HoldsNul(text->get())) return NulProblem(path, node.source().begin, key);
    }
    return "";
}

}  // namespace

std::string ConfigPlace(const std::string& path, const toml::source_position& at) {
    return path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

ConfigToml ParseConfigToml(std::string_view text, const std::string& path) {
    ConfigToml parsed;
    if (DepthProblem deep = FindDepthProblem(text); deep.line != 0) {
        parsed.error = path + ":" + std::to_string(deep.line) + ":" + std::to_string(deep.column) +
                       ": nested too deeply (at most " + std::to_string(kMostConfigDepth) +
                       " levels of tables, arrays and dotted keys together)";
        return parsed;
    }
    try {
        parsed.table = toml::parse(text, path);
    } catch (const toml::parse_error& error) {
        parsed.error = ConfigPlace(path, error.source().begin) +
                       ": not valid TOML: " + PlainDescription(error.description());
        return parsed;
    }
    parsed.error = FindNul(parsed.table, "", path);
    return parsed;
}

}  // namespace platform
