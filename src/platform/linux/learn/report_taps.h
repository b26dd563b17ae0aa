// Finds, in the raw reports of one HID node, the bit of the button that was just pressed: a bit
// that went on and then off again while that button was asked for. A report is compared with the
// one the node sent before it (the first one read with the one after it), never with zeros, so a
// bit that is always on (a report's kind byte, a slide switch's position) presses nothing.
//
// The first byte of a report (after its id) is either data (a pedal's mask) or a kind byte (0x80
// for buttons, 0x9E and 0x94 for other news, in the 9-byte microphone protocol). Which one is not
// known beforehand, so both are followed: the first byte on its own, and the bytes after it among
// reports that begin with the same byte. A bit of the bytes after wins; the first byte counts only
// while nothing is held in the bytes after.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace platform {

struct ReportTap {
    int reportId = 0;           // 0: the node's reports are not numbered
    std::size_t byte = 0;       // the offset as the raw node delivers the report, id included
    std::uint8_t mask = 0;      // one bit
    std::uint8_t leadByte = 0;  // the first byte after the id, in the report that pressed it
    bool inLeadByte = false;    // the bit is in that first byte itself
    bool operator==(const ReportTap&) const = default;
};

// Follows one part of a report (a range of bytes) from report to report.
class BitTracker {
  public:
    using Bit = std::pair<std::size_t, std::uint8_t>;  // offset in the part, mask

    // The bit that went on while button number `button` was asked for and is now off again, with
    // every other bit that went on meanwhile; none otherwise.
    std::optional<Bit> Add(std::vector<std::uint8_t> bytes, unsigned button);
    // Whether a press made while `button` was asked for is held, or may be (the only report seen
    // so far has bits on: it may be a press as well as the state at rest).
    bool Held(unsigned button) const;

  private:
    std::optional<std::vector<std::uint8_t>> last_;
    bool onlyOne_ = false;  // last_ is the only report seen yet
    unsigned lastButton_ = 0;
    // While a press is held: the bits that went on since, the first of them, and when it came.
    std::optional<std::vector<std::uint8_t>> risen_;
    Bit first_{};
    unsigned pressButton_ = 0;
};

class ReportTaps {
  public:
    explicit ReportTaps(bool numbered) : numbered_(numbered) {}

    // The next button is asked for: a press held since an earlier one is not its press.
    void NextButton();
    void Add(std::span<const std::uint8_t> report);

    // The taps of the button asked for, in the order their bits went off again.
    const std::vector<ReportTap>& Taps() const { return taps_; }
    // Whether a press is held (or may be) in the bytes after the first byte.
    bool HeldAfterLeadByte() const;
    // Whether the reports of one id have begun with more than one first byte.
    bool LeadByteVaries() const;

  private:
    bool numbered_;
    unsigned button_ = 0;
    std::map<int, BitTracker> leads_;                            // by report id
    std::map<std::pair<int, std::uint8_t>, BitTracker> bodies_;  // by report id, first byte
    std::map<int, std::set<std::uint8_t>> leadsSeen_;            // by report id
    std::vector<ReportTap> taps_;
};

}  // namespace platform
