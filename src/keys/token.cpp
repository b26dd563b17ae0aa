#include "keys/token.h"

namespace {

// Bytes that end a token whatever the delimiter: NUL, control bytes and the upper half.
bool EndsToken(unsigned char byte, char delimiter) {
    return byte < 0x20 || byte >= 0x80 || byte == static_cast<unsigned char>(delimiter);
}

char Lowered(unsigned char byte) {
    return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
}

}  // namespace

std::int32_t ReadToken(const char* source, char* destination, int capacity, char delimiter) {
    const int limit = capacity - 1;
    if (limit <= 0) {
        return -1;
    }
    // Each byte is read before the same index is written, so source may equal destination.
    for (int count = 0; count < limit; ++count) {
        const auto byte = static_cast<unsigned char>(source[count]);
        if (EndsToken(byte, delimiter)) {
            destination[count] = '\0';
            return count;
        }
        destination[count] = Lowered(byte);
    }
    return -1;
}
