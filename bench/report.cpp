/*
 * Reduces samples to percentiles and prints the comparison table to standard output as fixed-width
 * text. NaN stands for a missing figure from the percentile through to the printed row, where it
 * becomes a dash. Rows are printed at once and none are kept, so Section has to be called before
 * the rows that belong under its headings.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

double Samples::Percentile(double percent) const {
    if (values.empty()) return NAN;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: the smallest value that at least `percent` of the samples do not exceed.
    auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * sorted.size()));
    // Ranks count from 1: for 20 samples the 99th percentile is rank ceil(19.8) = 20, at index 19,
    // the largest. The clamp lifts the rank 0 of 0 percent to 1 and keeps a percentage above 100
    // inside the vector.
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

namespace {
std::string Figure(double value, const std::string& unit) {
    char text[48];
    if (std::isnan(value)) return "-";
    // Under 10 with two decimals: a start of 1.4 ms or 4.0 MB of memory moves by hundredths.
    if (value >= 100000)
        std::snprintf(text, sizeof text, "%.0f %s", value, unit.c_str());
    else if (value < 10)
        std::snprintf(text, sizeof text, "%.2f %s", value, unit.c_str());
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, unit.c_str());
    return text;
}
}  // namespace

void Report::Section(const std::string& title) {
    std::printf("\n%s\n", title.c_str());
    std::printf("  %-44s %14s %14s %8s   %s\n", "figure", "Tellgate", "baseline", "ratio", "aim");
}

void Report::Row(const std::string& figure, double value, double baseline, const std::string& unit,
                 const std::string& aim) {
    char ratio[24] = "-";
    // A baseline of zero or NaN keeps the dash, so the division never yields infinity.
    if (!std::isnan(value) && !std::isnan(baseline) && baseline > 0)
        std::snprintf(ratio, sizeof ratio, "%.2fx", value / baseline);
    std::printf("  %-44s %14s %14s %8s   %s\n", figure.c_str(), Figure(value, unit).c_str(),
                Figure(baseline, unit).c_str(), ratio, aim.c_str());
    std::fflush(stdout);
}

void Report::Missing(const std::string& figure, const std::string& why) {
    std::printf("  %-44s %14s   %s\n", figure.c_str(), "not measured", why.c_str());
    std::fflush(stdout);
}

void Report::Note(const std::string& text) {
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace bench
