// The hotkey parser and the token reader on arbitrary bytes: what holds for every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "keys/button_shortcut.h"
#include "keys/hotkey.h"
#include "keys/token.h"

namespace {

constexpr std::int32_t kLowestCode = 0x20;
constexpr std::int32_t kHighestCode = 0xF007F;
constexpr std::int32_t kUnusedBits = ~0xFFFFF;
constexpr char kUntouched = '\x5A';

bool EndsToken(unsigned char byte, char delimiter) {
    return byte < 0x20 || byte >= 0x80 || byte == static_cast<unsigned char>(delimiter);
}

char Lowered(char byte) { return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte; }
char Raised(char byte) { return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte; }

template <typename Map>
std::string Mapped(const std::string& text, Map map) {
    std::string out = text;
    for (char& byte : out) byte = map(byte);
    return out;
}

// The shortcut text in a heap block of its exact size, so that a read past its NUL is caught.
std::int32_t Parse(const std::string& spec) {
    char* copy = static_cast<char*>(std::malloc(spec.size() + 1));
    std::memcpy(copy, spec.c_str(), spec.size() + 1);
    std::int32_t code = ParseHotkeySpec(copy);
    FUZZ_CHECK(std::memcmp(copy, spec.c_str(), spec.size() + 1) == 0, "the parser wrote its input");
    std::free(copy);
    return code;
}

void CheckParser(const std::string& spec) {
    const std::int32_t code = Parse(spec);
    FUZZ_CHECK(code == 0 || code == -1 || (code >= kLowestCode && code <= kHighestCode),
               "code out of range");
    FUZZ_CHECK((code & kUnusedBits) == 0 || code == -1, "bits 20-31 set");
    FUZZ_CHECK(Parse(spec) == code, "a second parse differs");
    // Case never matters, and leading blanks do not count towards the length limit.
    FUZZ_CHECK(Parse(Mapped(spec, Lowered)) == code, "the lowered spec differs");
    FUZZ_CHECK(Parse(Mapped(spec, Raised)) == code, "the raised spec differs");
    FUZZ_CHECK(Parse(" " + spec) == code, "a leading blank changed the code");
    if (spec.empty() || spec.find_first_not_of(' ') == std::string::npos)
        FUZZ_CHECK(code == 0, "an empty spec is not 0");
    FUZZ_CHECK(HotkeySpecProblem(spec.c_str()).empty() == (code >= 0),
               "a reason is given exactly for a rejected spec");
    // The settings' stricter reader: a reason exactly for a rejection, and what it reads is
    // written back as a text that reads alike.
    const ShortcutRead read = ReadButtonShortcut(spec);
    FUZZ_CHECK(read.problem.empty() == (read.code >= 0), "a shortcut's reason and code agree");
    FUZZ_CHECK(read.code == -1 || (read.code & kUnusedBits) == 0, "a shortcut's bits 20-31 set");
    if (read.code > 0)
        FUZZ_CHECK(ReadButtonShortcut(ShortcutText(read.code)).code == read.code,
                   "a shortcut written back reads otherwise");
}

// One read into a buffer of exactly `capacity` bytes (at least one) that starts out marked.
void CheckReadToken(const std::string& source, int capacity, char delimiter) {
    const std::size_t size = capacity > 0 ? static_cast<std::size_t>(capacity) : 1;
    char* destination = static_cast<char*>(std::malloc(size));
    std::memset(destination, kUntouched, size);
    const std::int32_t count = ReadToken(source.c_str(), destination, capacity, delimiter);
    if (capacity - 1 <= 0) {
        FUZZ_CHECK(count == -1, "no room gives -1");
        FUZZ_CHECK(destination[0] == kUntouched, "wrote with no room");
    } else if (count == -1) {
        // Full: capacity - 1 bytes copied, none of them an end, and no terminator.
        for (int i = 0; i < capacity - 1; ++i) {
            FUZZ_CHECK(!EndsToken(static_cast<unsigned char>(source[i]), delimiter),
                       "copied an end byte");
            FUZZ_CHECK(destination[i] == Lowered(source[i]), "copy is not the lowered source");
        }
        FUZZ_CHECK(destination[capacity - 1] == kUntouched, "wrote a terminator when full");
    } else {
        FUZZ_CHECK(count >= 0 && count < capacity - 1, "count out of range");
        FUZZ_CHECK(EndsToken(static_cast<unsigned char>(source[count]), delimiter),
                   "stopped before an end byte");
        for (int i = 0; i < count; ++i) {
            FUZZ_CHECK(!EndsToken(static_cast<unsigned char>(source[i]), delimiter),
                       "copied an end byte");
            FUZZ_CHECK(destination[i] == Lowered(source[i]), "copy is not the lowered source");
        }
        FUZZ_CHECK(destination[count] == '\0', "no terminator");
        for (std::size_t i = static_cast<std::size_t>(count) + 1; i < size; ++i)
            FUZZ_CHECK(destination[i] == kUntouched, "wrote past the terminator");
    }
    // In place, the same count, and the same bytes where the copy stopped short of full.
    std::string inPlace = source;
    inPlace.resize(std::max(inPlace.size() + 1, size), '\0');
    FUZZ_CHECK(ReadToken(inPlace.data(), inPlace.data(), capacity, delimiter) == count,
               "in place the count differs");
    if (count >= 0)
        FUZZ_CHECK(std::memcmp(inPlace.data(), destination, count + 1) == 0,
                   "in place the token differs");
    std::free(destination);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A spec reaches the parser as a C text: it ends at its first NUL.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string spec = bytes.substr(0, bytes.find('\0'));
    CheckParser(spec);

    // The token reader's capacity and delimiter come from the input's length and first byte.
    static constexpr char kDelimiters[] = {'+', '=', ' ', 'a'};
    const char delimiter = kDelimiters[spec.empty() ? 0 : spec[0] & 3];
    for (int capacity : {-1, 0, 1, 2, 8, 16, static_cast<int>(spec.size() % 40)})
        CheckReadToken(spec, capacity, delimiter);
    return 0;
}
