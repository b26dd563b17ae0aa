// --help laid out for an 80-column terminal: CLI11 prints each text as one line however long.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

// `text` broken at blanks into lines of at most `width` characters (a longer word stands alone).
// A line that begins with a blank is a row of a table: broken, it goes on at its second column.
std::string WrapText(const std::string& text, std::size_t width);

class HelpFormatter final : public CLI::Formatter {
  public:
    static constexpr std::size_t kWidth = 80;

    std::string make_description(const CLI::App* app) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_footer(const CLI::App* app) const override;
};
