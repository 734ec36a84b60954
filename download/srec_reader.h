#pragma once

#include <cstdint>
#include <string>

#include "download/hex_image.h"

// One S-record as the parser hands it out.
struct SrecRecord {
    static constexpr int kMaxDataBytes = 255;
    int type = 0;               // the digit after 'S'
    std::uint32_t address = 0;  // 16, 24 or 32 bits as the type says; a count record's count
    int count = 0;              // data bytes
    std::uint8_t data[kMaxDataBytes];
};

// Reads a Motorola S-record file into the 64 KiB image: S1, S2 and S3 data records with 16-,
// 24- and 32-bit addresses are stored, S0 headers are accepted and have no effect, S5 and S6
// count records are checked against the data records before them, and an S7, S8 or S9
// termination record ends the load. Like the HEX reader, it reports each invalid line on
// standard output and goes on, refuses a data record that does not fit the image whole, and
// writes its summary once the file is read whole.
class CSrecReader {
public:
    // Checks one line of text without its line end: 'S', a type digit, a two-digit byte count,
    // then that many bytes in plain hex digits (address, data, checksum), and nothing after them
    // but blanks. The checksum is the ones' complement of the low byte of the sum of the count,
    // address and data bytes. After any result but kValid the record means nothing.
    static RecordCheck ParseRecord(const char* line, SrecRecord& record);

    // Loads the file at path into image, with the HEX reader's texts on output. The file is
    // whole when a termination record ends it, or, without one, when its last record is a count
    // record that matches: such a file (as srec_cat writes one without a start address) has
    // lost no data record. tap, when given, hears every byte of the file as it is read, the
    // rest after a termination record included.
    static HexLoadResult Load(CHexImage& image, const std::string& path,
                              const CHexImage::TextSink& output,
                              const CLineReader::Tap* tap = nullptr);
    // The same from fd, the regular file at path already opened for reading, from where it
    // stands; path only names it in the texts.
    static HexLoadResult LoadDescriptor(CHexImage& image, const std::string& path, int fd,
                                        const CHexImage::TextSink& output,
                                        const CLineReader::Tap* tap = nullptr);
};
