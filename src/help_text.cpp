/*
 * Wraps the help texts before CLI11 prints them. WrapText keeps the line feeds already there and
 * hands long unindented lines to WrapLine. The formatter's overrides use the full width for
 * description and footer, and what is left beside the name column for options and subcommands.
 */
#include "help_text.h"

#include <sstream>

namespace {

void WrapLine(const std::string& line, std::size_t width, std::string& out) {
    std::istringstream words(line);
    std::size_t used = 0;
    for (std::string word; words >> word;) {
        // The 1 counts the joining blank: at width 10 with 5 used, four letters fit and five do
        // not. Without used > 0, an overlong first word would leave an empty line above it.
        if (used > 0 && used + 1 + word.size() > width) {
            out += '\n';
            used = 0;
        }
        if (used > 0) {
            out += ' ';
            ++used;
        }
        out += word;
        used += word.size();
    }
}

}  // namespace

std::string WrapText(const std::string& text, std::size_t width) {
    std::string out;
    std::istringstream lines(text);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) {
        // Written between lines only, so a final line feed in the text is dropped.
        if (!first) out += '\n';
        if (line.empty() || line.front() == ' ' || line.size() <= width) {
            out += line;
        } else {
            WrapLine(line, width, out);
        }
    }
    return out;
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    std::string description = app->get_description();
    // An empty description adds no blank line.
    return description.empty() ? "" : WrapText(description, kWidth) + "\n";
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    // CLI11 indents each line after the first to the column of the descriptions.
    return WrapText(option->get_description(), kWidth - get_column_width());
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             WrapText(sub->get_description(), kWidth - get_column_width()),
                             get_column_width());
    return out.str();
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    std::string footer = app->get_footer();
    return footer.empty() ? "" : WrapText(footer, kWidth) + "\n";
}
