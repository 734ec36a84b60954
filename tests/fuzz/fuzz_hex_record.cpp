// Feeds arbitrary text to the HEX record parser: it must never read past the line's end or its
// data array, whatever the fields hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "download/hex_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A line as the reader hands it over: at most 999 characters, NUL-terminated, in a buffer of
    // exactly that size so that any overread is caught.
    const std::size_t length =
        size < CHexImage::kLineBufferSize - 1 ? size : CHexImage::kLineBufferSize - 1;
    std::vector<char> line(length + 1);
    std::memcpy(line.data(), data, length);
    line[length] = '\0';
    HexRecord record;
    if (CHexImage::ParseRecord(line.data(), record) == RecordCheck::kValid) {
        // A valid record never claims more values than the array holds.
        if (record.count < 0 || record.count > HexRecord::kMaxDataValues) {
            __builtin_trap();
        }
    }
    return 0;
}
