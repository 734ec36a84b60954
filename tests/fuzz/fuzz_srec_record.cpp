// Feeds arbitrary text to the S-record parser: it must never read past the line's end or write
// past its data array, whatever the fields hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "download/srec_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A line as the reader hands it over: at most 999 characters, NUL-terminated, in a buffer of
    // exactly that size so that any overread is caught.
    const std::size_t length =
        size < CHexImage::kLineBufferSize - 1 ? size : CHexImage::kLineBufferSize - 1;
    std::vector<char> line(length + 1);
    std::memcpy(line.data(), data, length);
    line[length] = '\0';
    SrecRecord record;
    if (CSrecReader::ParseRecord(line.data(), record) == RecordCheck::kValid) {
        // A valid record has a type that exists and no more data than a byte count allows.
        if (record.type < 0 || record.type > 9 || record.type == 4 || record.count < 0 ||
            record.count > SrecRecord::kMaxDataBytes - 3 ||
            (record.type >= 5 && record.count != 0)) {
            __builtin_trap();
        }
    }
    return 0;
}
