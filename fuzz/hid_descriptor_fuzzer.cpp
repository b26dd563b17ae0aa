// Report descriptors on arbitrary bytes: every input gives a descriptor or one reason, never a
// crash; a descriptor's collections name only report ids it declared, each once, none 0.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/linux/hid/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    std::optional<platform::HidDescriptor> descriptor =
        platform::ParseHidDescriptor({data, size}, &error);
    FUZZ_CHECK(descriptor.has_value() == error.empty(), "a descriptor xor a reason");
    if (!descriptor) return 0;
    for (const platform::HidCollection& collection : descriptor->collections) {
        const std::vector<std::uint8_t>& ids = collection.reportIds;
        FUZZ_CHECK(descriptor->numbered || ids.empty(), "ids only where reports are numbered");
        FUZZ_CHECK(std::find(ids.begin(), ids.end(), 0) == ids.end(), "no report id 0");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            FUZZ_CHECK(std::count(ids.begin(), ids.end(), ids[i]) == 1, "each id once");
        }
        FUZZ_CHECK(descriptor->Has(collection.usagePage, collection.usage), "it has its own");
    }
    return 0;
}
