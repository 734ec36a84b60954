#pragma once

#include <cstdint>
#include <string>

#include "base/unique_fd.h"
#include "download/hex_image.h"

// The bookkeeping that the S-record and binary readers share with the HEX reader's ways: the
// bytes stored and the addresses they span, the lines reported as bad, and the texts on standard
// output, worded exactly as the HEX reader words them, so that a script reading those lines
// reads every format alike.
class CLoadTally {
public:
    CLoadTally(const std::string& path, const CHexImage::TextSink& output, HexLoadResult& result);

    // Opens path for reading when it is a regular file and sets the image back to the fill byte,
    // as a HEX load does; fills result's opened and openError. An invalid descriptor when the
    // file cannot be opened: the image is then left as it was.
    static CUniqueFd Open(CHexImage& image, const std::string& path, HexLoadResult& result);
    // What Open does once the file is open: the result says so, and the image is set back.
    static void Begin(CHexImage& image, HexLoadResult& result);

    // Stores count bytes from address on. The caller has made sure that they fit the image.
    void Store(CHexImage& image, int address, const std::uint8_t* bytes, int count);
    // "   Error: '<path>', line: <number>", and the line kept in the result.
    void BadLine(long number, RecordCheck check);
    // The file was read whole: "   Loaded <n> bytes between: <lowest> to <highest>".
    void Finish();

private:
    const std::string& m_path;
    const CHexImage::TextSink& m_output;
    HexLoadResult& m_result;
    int m_lowest = CHexImage::kImageSize;  // one above the highest address until a byte is stored
    int m_highest = 0;
};
