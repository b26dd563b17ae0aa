// The 9-byte vendor protocol of the SpeechMike and PowerMic 4 microphones: when plugged in, the
// device is asked which model it is. Each question is an output report whose first byte is the
// command (the rest zero); the answer is an input report whose first byte repeats it. Nothing
// here changes the device's event mode (command 0x0D): a user's mode is theirs.
#include <algorithm>
#include <optional>

#include "platform/linux/driver/protocol_hook.h"

namespace platform {

namespace {

constexpr std::uint8_t kAskFamily = 0x83;       // byte 8, bit 0x80: a Premium or later
constexpr std::uint8_t kAskPremium = 0x8B;      // three codes; byte 1 not 0: ask kAskHeadset
constexpr std::uint8_t kAskHeadset = 0x96;      // a code at bytes 7-8
constexpr std::uint8_t kAskSpeechMike3 = 0x87;  // a code at bytes 7-8
constexpr std::size_t kReportSize = 9;

std::uint16_t BigEndian(std::span<const std::uint8_t> report, std::size_t at) {
    return static_cast<std::uint16_t>(report[at] << 8 | report[at + 1]);
}

// How the model numbers are sold: the wired ones up to the 36xx as LFH, the later ones as SMP.
std::string ModelName(std::uint16_t code) {
    if (code == 6001) return "SpeechOne";
    if (code == 5000) return "Ambient";
    if (code >= 3200 && code < 3700) return "LFH" + std::to_string(code);
    if (code >= 3700 && code < 5000) return "SMP" + std::to_string(code);
    return code != 0 ? std::to_string(code) : "";
}

class Vendor9Protocol final : public ProtocolHook {
  public:
    std::vector<DeviceWrite> Start() override { return {Ask(kAskFamily)}; }

    bool OnReport(std::span<const std::uint8_t> report, std::vector<DeviceWrite>* next) override {
        if (!awaited_ || report.size() < kReportSize || report[0] != *awaited_) return false;
        switch (*awaited_) {
            case kAskFamily:
                next->push_back(Ask((report[8] & 0x80) != 0 ? kAskPremium : kAskSpeechMike3));
                break;
            case kAskPremium:
                if (report[1] != 0) {
                    next->push_back(Ask(kAskHeadset));
                    break;
                }
                Found(std::max({BigEndian(report, 2), BigEndian(report, 4), BigEndian(report, 6)}));
                break;
            default:
                Found(BigEndian(report, 7));
                break;
        }
        return true;
    }

    bool Done() const override { return !awaited_; }
    std::string Model() const override { return model_; }

  private:
    DeviceWrite Ask(std::uint8_t command) {
        awaited_ = command;
        DeviceWrite write;
        // The leading 0 says that the device numbers no reports.
        write.bytes.assign(1 + kReportSize, 0);
        write.bytes[1] = command;
        return write;
    }

    void Found(std::uint16_t code) {
        model_ = ModelName(code);
        awaited_.reset();
    }

    std::optional<std::uint8_t> awaited_;
    std::string model_;
};

}  // namespace

std::unique_ptr<ProtocolHook> CreateVendor9Protocol() {
    return std::make_unique<Vendor9Protocol>();
}

}  // namespace platform
