// A HID report descriptor is a list of items (HID 1.11, 6.2.2): a prefix byte (size, type, tag),
// then 0, 1, 2 or 4 bytes of data; long items carry their own size. Only the items that shape
// collections and report ids are followed here.
#include "platform/linux/hid/hid_descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

// Tags of the items that matter here.
constexpr std::uint8_t kInput = 0x8, kOutput = 0x9, kFeature = 0xB, kCollection = 0xA,
                       kEndCollection = 0xC;
constexpr std::uint8_t kUsagePage = 0x0, kReportId = 0x8, kPush = 0xA, kPop = 0xB;
constexpr std::uint8_t kUsage = 0x0;
// The kernel keeps four levels of Push; a deeper stack is no descriptor it would have accepted.
constexpr std::size_t kMaxPushes = 4;

struct Item {
    std::uint8_t type;
    std::uint8_t tag;
    std::size_t size;  // of its data
    std::uint32_t data;
};

struct Globals {
    std::uint16_t usagePage = 0;
    std::uint8_t reportId = 0;
};

class Parser {
  public:
    explicit Parser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<HidDescriptor> Run(std::string* error) {
        while (at_ < bytes_.size() && error_.empty()) {
            std::optional<Item> item = Next();
            if (item) Take(*item);
        }
        if (error_.empty() && depth_ != 0) error_ = "a collection is never ended";
        if (error_.empty()) Settle();
        if (error_.empty()) return descriptor_;
        if (error != nullptr) *error = error_;
        return std::nullopt;
    }

  private:
    // The next item; none for a long item, which no standard item is.
    std::optional<Item> Next() {
        std::uint8_t prefix = bytes_[at_];
        if (prefix == 0xFE) {
            std::size_t length = at_ + 1 < bytes_.size() ? bytes_[at_ + 1] : 0;
            Skip(3 + length);
            return std::nullopt;
        }
        static constexpr std::size_t kSizes[] = {0, 1, 2, 4};
        Item item{static_cast<std::uint8_t>((prefix >> 2) & 3),
                  static_cast<std::uint8_t>(prefix >> 4), kSizes[prefix & 3], 0};
        if (!Skip(1 + item.size)) return std::nullopt;
        for (std::size_t i = 0; i < item.size; ++i) {
            item.data |= static_cast<std::uint32_t>(bytes_[at_ - item.size + i]) << (8 * i);
        }
        return item;
    }

    bool Skip(std::size_t count) {
        if (count > bytes_.size() - at_) {
            error_ = "an item at byte " + std::to_string(at_) + " is cut short";
            return false;
        }
        at_ += count;
        return true;
    }

    void Take(const Item& item) {
        if (item.type == kGlobal) {
            Global(item);
        } else if (item.type == kLocal) {
            // A usage of one or two bytes takes the usage page in force at the main item that
            // follows (as the kernel reads it); one of four bytes carries its own page.
            if (item.tag == kUsage) usages_.push_back({item.data, item.size == 4});
        } else if (item.type == kMain) {
            Main(item);
            usages_.clear();  // local items hold for one main item only
        }
    }

    void Global(const Item& item) {
        if (item.tag == kUsagePage) {
            globals_.usagePage = static_cast<std::uint16_t>(item.data);
        } else if (item.tag == kReportId) {
            if (item.data == 0 || item.data > 0xFF) {
                error_ = "report id " + std::to_string(item.data) + " is not 1 to 255";
                return;
            }
            globals_.reportId = static_cast<std::uint8_t>(item.data);
            descriptor_.numbered = true;
        } else if (item.tag == kPush) {
            if (pushed_.size() == kMaxPushes) error_ = "too many pushes";
            pushed_.push_back(globals_);
        } else if (item.tag == kPop) {
            if (pushed_.empty()) {
                error_ = "a pop without a push";
                return;
            }
            globals_ = pushed_.back();
            pushed_.pop_back();
        }
    }

    void Main(const Item& item) {
        if (item.tag == kCollection) {
            if (depth_++ == 0) descriptor_.collections.push_back(FirstUsage());
        } else if (item.tag == kEndCollection) {
            if (depth_ == 0) error_ = "a collection is ended that was never begun";
            --depth_;
        } else if ((item.tag == kInput || item.tag == kOutput || item.tag == kFeature) &&
                   depth_ > 0) {
            std::vector<std::uint8_t>& ids = descriptor_.collections.back().reportIds;
            if (std::find(ids.begin(), ids.end(), globals_.reportId) == ids.end()) {
                ids.push_back(globals_.reportId);
            }
        }
    }

    // Once a report has an id, every report has one (HID 1.11, 6.2.2.7): a report declared
    // before the first Report ID item, or after a Pop back to none, leaves the device unreadable.
    void Settle() {
        for (HidCollection& collection : descriptor_.collections) {
            std::vector<std::uint8_t>& ids = collection.reportIds;
            bool withoutId = std::find(ids.begin(), ids.end(), 0) != ids.end();
            if (descriptor_.numbered && withoutId) {
                error_ = "a report has no id where others have one";
                return;
            }
            if (!descriptor_.numbered) ids.clear();
        }
    }

    HidCollection FirstUsage() const {
        HidCollection collection;
        collection.usagePage = globals_.usagePage;
        if (usages_.empty()) return collection;
        auto [usage, extended] = usages_.front();
        if (extended) collection.usagePage = static_cast<std::uint16_t>(usage >> 16);
        collection.usage = static_cast<std::uint16_t>(usage);
        return collection;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::string error_;
    Globals globals_;
    std::vector<Globals> pushed_;
    std::vector<std::pair<std::uint32_t, bool>> usages_;  // the usage, whether it has its page
    int depth_ = 0;
    HidDescriptor descriptor_;
};

}  // namespace

bool HidDescriptor::Has(std::uint16_t usagePage, std::optional<std::uint16_t> usage) const {
    return std::any_of(collections.begin(), collections.end(), [&](const HidCollection& c) {
        return c.usagePage == usagePage && (!usage || c.usage == *usage);
    });
}

std::optional<HidDescriptor> ParseHidDescriptor(std::span<const std::uint8_t> bytes,
                                                std::string* error) {
    return Parser(bytes).Run(error);
}

std::optional<HidDescriptor> ReadHidDescriptor(const std::string& hidSyspath) {
    // Plain reads: a device pulled meanwhile fails them with ENODEV, where a stream would throw.
    int fd = ::open((hidSyspath + "/report_descriptor").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];  // a descriptor has at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE)
    ssize_t length;
    while ((length = ::read(fd, buffer, sizeof buffer)) > 0 || (length < 0 && errno == EINTR)) {
        if (length > 0) bytes.insert(bytes.end(), buffer, buffer + length);
    }
    ::close(fd);
    if (length < 0 || bytes.empty()) return std::nullopt;
    return ParseHidDescriptor(bytes);
}

std::string UsageName(std::uint16_t usagePage, std::uint16_t usage) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X:0x%04X", usagePage, usage);
    return text;
}

}  // namespace platform
