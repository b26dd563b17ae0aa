// Learning on whatever a device sends: any run of reports, keys and skips learns each button at
// most once, in the order asked, and the profile it writes always reads back, its raw buttons
// within the reports that carried them.
//
// The input: a first byte of node kinds (bit i set: node i is an event node; bit 4: the raw nodes
// number their reports), then steps: a tag byte (its top two bits the step's kind, the low bits
// the node), and for a report its length and bytes, for a key its code and value.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/linux/learn/learn_engine.h"
#include "platform/linux/profiles/profile.h"

namespace {

constexpr std::size_t kNodes = 4;

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    std::uint8_t kinds = in.Byte();
    std::vector<platform::LearnNode> nodes(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) {
        nodes[i].info.kind = (kinds >> i) & 1 ? platform::DeviceNode::Kind::kEvdev
                                              : platform::DeviceNode::Kind::kHidraw;
        nodes[i].info.vendor = 0x0911;
        nodes[i].info.product = 0x0c1c;
        nodes[i].info.name = "Fuzz";
        nodes[i].numbered =
            (kinds & 0x10) != 0 && nodes[i].info.kind == platform::DeviceNode::Kind::kHidraw;
    }
    platform::LearnEngine engine(nodes);
    std::vector<platform::LearnInput> batch;
    std::size_t longest = 0;
    while (in.More()) {
        std::uint8_t tag = in.Byte();
        std::size_t node = tag % kNodes;
        switch (tag >> 6) {
            case 0: {  // a report
                std::vector<std::uint8_t> report(in.Byte() % 16);
                for (std::uint8_t& byte : report) byte = in.Byte();
                longest = std::max(longest, report.size());
                batch.push_back(platform::LearnInput::Report(node, std::move(report)));
                break;
            }
            case 1: {  // a key
                auto code = static_cast<std::uint16_t>(1 + in.Byte() % 0x2ff);
                batch.push_back(platform::LearnInput::Key(node, code, in.Byte() % 3));
                break;
            }
            case 2:  // the end of what the nodes had at one time
                engine.Read(batch);
                batch.clear();
                break;
            default:
                engine.Skip();
        }
    }
    engine.Read(batch);

    const std::vector<platform::LearnedButton>& learned = engine.Learned();
    std::set<std::string> buttons;
    for (const platform::LearnedButton& button : learned) buttons.insert(button.button);
    FUZZ_CHECK(buttons.size() == learned.size() && learned.size() <= 18, "each button once");
    for (const platform::LearnedButton& button : learned) {
        if (!button.raw) continue;
        FUZZ_CHECK(button.tap.byte < longest, "a raw bit within the reports read");
        FUZZ_CHECK(button.tap.mask != 0 && (button.tap.mask & (button.tap.mask - 1)) == 0,
                   "one bit");
    }
    for (bool footSwitch : {false, true}) {
        platform::ProfileResult read =
            platform::ParseProfile(engine.ProfileText(footSwitch), "learned.toml", 21);
        FUZZ_CHECK(read.profile.has_value(), "the learned profile reads back");
        FUZZ_CHECK(read.profile->buttons.size() == learned.size(), "every button written");
    }
    return 0;
}
