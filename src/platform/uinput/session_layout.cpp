#include "platform/uinput/session_layout.h"

#include <fstream>
#include <optional>

#include "platform/modules/module_loader.h"
#include "platform/xtest/x11_module.h"

namespace platform {
namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string FirstEntry(const std::string& list) { return Trimmed(list.substr(0, list.find(','))); }

std::optional<LayoutName> Named(const std::string& layouts, const std::string& variants) {
    LayoutName name{FirstEntry(layouts), FirstEntry(variants)};
    if (name.layout.empty()) {
        return std::nullopt;
    }
    return name;
}

// The value of a shell assignment line KEY=value, KEY="value" or KEY='value'.
std::optional<std::string> Assigned(const std::string& line, const std::string& key) {
    std::string text = Trimmed(line);
    if (text.starts_with("export ")) {
        text = Trimmed(text.substr(7));
    }
    if (!text.starts_with(key + "=")) {
        return std::nullopt;
    }
    const std::string value = text.substr(key.size() + 1);
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        const auto end = value.find(value.front(), 1);
        return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return value.substr(0, value.find_first_of(" \t#"));
}

std::optional<LayoutName> FromKeyboardFile(const std::string& path) {
    std::ifstream file(path);
    std::string layouts, variants;
    for (std::string line; std::getline(file, line);) {
        if (auto value = Assigned(line, "XKBLAYOUT")) {
            layouts = *value;
        } else if (auto value = Assigned(line, "XKBVARIANT")) {
            variants = *value;
        }
    }
    return Named(layouts, variants);
}

// The layout the X server's keymap was made from, through the x11 module.
std::optional<LayoutName> FromXServer(const std::string& displayName) {
    std::string why;
    auto* layout = TELLGATE_MODULE_ENTRY("x11", tellgate_x11_layout, &why);
    LayoutName lists;
    if (layout == nullptr || !layout(displayName, &lists)) return std::nullopt;
    return Named(lists.layout, lists.variant);
}

}  // namespace

LayoutName ParseLayoutOption(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return {FirstEntry(text), {}};
    }
    return {FirstEntry(text.substr(0, colon)), FirstEntry(text.substr(colon + 1))};
}

SessionLayout FindLayout(const LayoutSources& sources, const std::string& display) {
    if (!sources.option.empty()) {
        return {ParseLayoutOption(sources.option),
                "from " + SettingPlace("layout", sources.optionOrigin)};
    }
    if (auto name = Named(sources.envLayout, sources.envVariant)) {
        return {*name, "from XKB_DEFAULT_LAYOUT"};
    }
    if (!display.empty()) {
        if (auto name = FromXServer(display)) {
            return {*name, "from X display " + display};
        }
    }
    if (auto name = FromKeyboardFile(sources.keyboardFile)) {
        return {*name, "from " + sources.keyboardFile};
    }
    return {{"us", {}}, "by default"};
}

}  // namespace platform
