#include "help_text.h"

#include <algorithm>
#include <sstream>

namespace {

// Where a row of a table goes on when it is broken: at its second column (after the first gap of
// two blanks), else at its own indent.
std::size_t HangingIndent(const std::string& line) {
    const std::size_t indent = line.find_first_not_of(' ');
    const std::size_t gap = line.find("  ", indent);
    if (gap == std::string::npos) return indent;
    const std::size_t column = line.find_first_not_of(' ', gap);
    return column == std::string::npos || column > line.size() / 2 ? indent : column;
}

void WrapLine(const std::string& line, std::size_t width, std::string& out) {
    const std::size_t indent = line.find_first_not_of(' ');
    const std::size_t hanging = indent == 0 ? 0 : HangingIndent(line);
    // A row's first column and the gap after it stay as they are.
    const std::string head = line.substr(0, std::max(indent, hanging));
    out += head;
    std::size_t used = head.size();
    bool fresh = true;  // no word after the head on this line yet
    std::istringstream words(line.substr(head.size()));
    for (std::string word; words >> word;) {
        if (!fresh && used + 1 + word.size() > width) {
            out += '\n' + std::string(hanging, ' ');
            used = hanging;
            fresh = true;
        }
        if (!fresh) {
            out += ' ';
            ++used;
        }
        out += word;
        used += word.size();
        fresh = false;
    }
}

}  // namespace

std::string WrapText(const std::string& text, std::size_t width) {
    std::string out;
    std::istringstream lines(text);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) {
        if (!first) out += '\n';
        if (line.size() <= width) {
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
