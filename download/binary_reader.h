#pragma once

#include <string>

#include "download/hex_image.h"

// Reads a raw binary file into the 64 KiB image: byte i of the file goes to address offset + i.
// Bytes that would lie above FFFF are counted, never stored: such a file is a file with a
// problem, as a HEX record beyond FFFF is. The summary on standard output is the HEX reader's.
class CBinaryReader {
public:
    static constexpr int kMaxOffset = CHexImage::kImageSize - 1;

    // offset is 0 to kMaxOffset. tap, when given, hears every byte of the file as it is read.
    static HexLoadResult Load(CHexImage& image, const std::string& path, int offset,
                              const CHexImage::TextSink& output,
                              const CLineReader::Tap* tap = nullptr);
    // The same from fd, the regular file at path already opened for reading, from where it
    // stands; path only names it in the texts.
    static HexLoadResult LoadDescriptor(CHexImage& image, const std::string& path, int fd,
                                        int offset, const CHexImage::TextSink& output,
                                        const CLineReader::Tap* tap = nullptr);
};
