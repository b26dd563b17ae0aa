// How refused clients reach the log: the first of each kind (each user, each reason) as it comes,
// then at most one line a minute with how many more there were, so that a program that connects
// in a loop cannot push every other notice out of the log (it clears itself at 100 lines).
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

class RefusalLog {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSummaryEvery{60};

    // A refusal whose line would be `line` (the same line for the same user and reason): the
    // lines to log now, the summaries due and the line itself when it is the first of its kind.
    std::vector<std::string> Refused(const std::string& line, Clock::time_point now);
    // The summaries due by `now`, for refusals counted since the last line of their kind.
    std::vector<std::string> Due(Clock::time_point now);
    // When the next summary falls due; Clock::time_point::max() when none is owed. A kind that
    // had none after its line is forgotten after a minute, its next one told in full again.
    Clock::time_point NextDue() const;

  private:
    struct Kind {
        Clock::time_point quietUntil;  // no line of this kind before then
        int counted = 0;               // refusals since its last line
    };
    static std::string Summary(const std::string& line, int count);

    std::map<std::string, Kind> kinds_;
};
