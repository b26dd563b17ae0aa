#include "platform/linux/learn/report_taps.h"

#include <algorithm>

namespace platform {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bits on in `after` that were off in `before`; the shorter one counts as zeros past its end.
Bytes Rose(const Bytes& before, const Bytes& after) {
    Bytes rose(std::max(before.size(), after.size()), 0);
    for (std::size_t i = 0; i < after.size(); ++i) {
        std::uint8_t was = i < before.size() ? before[i] : 0;
        rose[i] = static_cast<std::uint8_t>(after[i] & ~was);
    }
    return rose;
}

bool Any(const Bytes& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
}

// The first bit on, lowest byte and lowest bit first.
BitTracker::Bit Lowest(const Bytes& bits) {
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] != 0) return {i, static_cast<std::uint8_t>(bits[i] & -bits[i])};
    }
    return {0, 0};
}

// Whether every bit of `mask` is off in `bytes`.
bool AllOff(const Bytes& mask, const Bytes& bytes) {
    for (std::size_t i = 0; i < mask.size() && i < bytes.size(); ++i) {
        if ((mask[i] & bytes[i]) != 0) return false;
    }
    return true;
}

}  // namespace

std::optional<BitTracker::Bit> BitTracker::Add(Bytes bytes, unsigned button) {
    std::optional<Bit> tap;
    if (!last_) {
        onlyOne_ = true;
        lastButton_ = button;
    } else if (onlyOne_ && !Any(Rose(*last_, bytes)) && Any(Rose(bytes, *last_))) {
        // The first report seen was a press and this is its release: bits only went off.
        onlyOne_ = false;
        if (lastButton_ == button) tap = Lowest(Rose(bytes, *last_));
    } else if (!risen_) {
        onlyOne_ = false;
        Bytes rose = Rose(*last_, bytes);
        if (Any(rose)) {
            first_ = Lowest(rose);
            risen_ = std::move(rose);
            pressButton_ = button;
        }
    } else {
        Bytes rose = Rose(*last_, bytes);
        for (std::size_t i = 0; i < rose.size(); ++i) {
            if (i >= risen_->size()) risen_->push_back(0);
            (*risen_)[i] |= rose[i];
        }
        // All up again: every bit that went on during the press is off.
        if (AllOff(*risen_, bytes)) {
            if (pressButton_ == button) tap = first_;
            risen_.reset();
        }
    }
    last_ = std::move(bytes);
    return tap;
}

bool BitTracker::Held(unsigned button) const {
    if (risen_) return pressButton_ == button;
    return onlyOne_ && lastButton_ == button && Any(*last_);
}

void ReportTaps::NextButton() {
    ++button_;
    taps_.clear();
}

void ReportTaps::Add(std::span<const std::uint8_t> report) {
    std::size_t lead = numbered_ ? 1 : 0;
    if (report.size() <= lead) return;
    int id = numbered_ ? report[0] : 0;
    std::uint8_t first = report[lead];
    leadsSeen_[id].insert(first);
    if (auto bit = leads_[id].Add({first}, button_)) {
        taps_.push_back({id, lead, bit->second, first, true});
    }
    if (report.size() > lead + 1) {
        Bytes body(report.begin() + static_cast<long>(lead) + 1, report.end());
        if (auto bit = bodies_[{id, first}].Add(std::move(body), button_)) {
            taps_.push_back({id, lead + 1 + bit->first, bit->second, first, false});
        }
    }
}

bool ReportTaps::HeldAfterLeadByte() const {
    return std::any_of(bodies_.begin(), bodies_.end(),
                       [this](const auto& entry) { return entry.second.Held(button_); });
}

bool ReportTaps::LeadByteVaries() const {
    return std::any_of(leadsSeen_.begin(), leadsSeen_.end(),
                       [](const auto& entry) { return entry.second.size() > 1; });
}

}  // namespace platform
