// The benchmark's figures: samples, their median and 99th percentile, and one printed row per
// figure with its baseline, their ratio and the aim.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Durations in microseconds.
struct Samples {
    std::vector<double> values;
    double Median() const { return Percentile(50); }
    double Percentile(double percent) const;
};

class Report {
  public:
    // A figure beside its baseline; ratio = value / baseline. An empty unit prints a bare number.
    void Row(const std::string& figure, double value, double baseline, const std::string& unit,
             const std::string& aim);
    // A figure that could not be measured, and why.
    void Missing(const std::string& figure, const std::string& why);
    void Note(const std::string& text);
    void Section(const std::string& title);
};

}  // namespace bench
