#include "link/refusal_log.h"

std::string RefusalLog::Summary(const std::string& line, int count) {
    std::string text = line;
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text + ": " + std::to_string(count) + (count == 1 ? " more time" : " more times") +
           " in the last minute.";
}

std::vector<std::string> RefusalLog::Refused(const std::string& line, Clock::time_point now) {
    std::vector<std::string> lines = Due(now);
    auto [kind, isNew] = kinds_.try_emplace(line);
    if (isNew) {
        kind->second.quietUntil = now + kSummaryEvery;
        lines.push_back(line);
    } else {
        ++kind->second.counted;
    }
    return lines;
}

std::vector<std::string> RefusalLog::Due(Clock::time_point now) {
    std::vector<std::string> lines;
    for (auto each = kinds_.begin(); each != kinds_.end();) {
        Kind& kind = each->second;
        if (now < kind.quietUntil) {
            ++each;
        } else if (kind.counted == 0) {
            // A minute without another: the next is told in full again.
            each = kinds_.erase(each);
        } else {
            lines.push_back(Summary(each->first, kind.counted));
            kind = {now + kSummaryEvery, 0};
            ++each;
        }
    }
    return lines;
}

RefusalLog::Clock::time_point RefusalLog::NextDue() const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [line, kind] : kinds_)
        if (kind.counted > 0 && kind.quietUntil < next) next = kind.quietUntil;
    return next;
}
