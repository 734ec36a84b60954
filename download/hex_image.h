#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_reader.h"
#include "download/image_format.h"

// Why a line of a HEX or S-record file is not a valid record: the first check it failed.
enum class RecordCheck {
    kValid,
    kNoRecordMark,  // the line does not start with ':' (an S-record: with 'S')
    kTooShort,      // fewer than 11 characters, or fewer than its byte count needs
    kBadField,      // a field in which no hex digit can be read, or a negative count
    kBadChecksum,   // the fields do not sum to zero
    kOutsideImage,  // a data record whose bytes would lie outside 0000-FFFF
    kUnknownType,   // S-records only: not S0-S3 or S5-S9
    // A byte count too small for the type's address, data where none goes, or (HEX) an upper
    // address record whose count is not 2.
    kBadByteCount,
    kTrailingText,   // S-records only: characters other than blanks after the checksum
    kCountMismatch,  // S-records only: a count record that does not match the data records
};

// One record as the parser hands it out. The data values are the fields as read, the byte each
// stands for is its low eight bits.
struct HexRecord {
    static constexpr int kMaxDataValues = 256;
    int address = 0;
    int type = 0;
    int count = 0;  // data values read
    int data[kMaxDataValues];
};

// What a load found wrong with a file, for callers that must not send a damaged program as if it
// were whole. The reader's texts on standard output are the same either way.
struct HexLoadResult {
    static constexpr std::size_t kBadLinesKept = 100;

    struct BadLine {
        long number;
        RecordCheck check;
    };

    // The reader that loaded the file.
    ImageFormat format = ImageFormat::kHex;
    bool opened = false;            // false: empty path, or the file could not be opened
    int openError = 0;              // errno of a failed open
    std::vector<BadLine> badLines;  // the first kBadLinesKept lines reported as errors
    long badLineCount = 0;          // all of them
    // The file was read to its end as its format defines it: a HEX file's end record, an
    // S-record file's termination or closing count record, a binary's last byte.
    bool endRecord = false;
    // Data records that came after a type 02 or 04 record setting a non-zero upper address: they
    // are stored at their own 16-bit address, over data meant for low memory.
    long upperAddressRecords = 0;
    long firstUpperAddressLine = 0;
    long upperAddressLine = 0;  // the type 02 or 04 record that the first of them came after
    int upperAddressType = 0;   // that record's type
    int upperAddressValue = 0;  // its segment (type 02) or upper 16 bits (type 04)
    // Where that record puts data: segment * 16, or the upper 16 bits shifted into place.
    long long UpperAddressBase() const;
    // Valid lines that hold another record after their checksum: the text there is ignored, so
    // that record is never read. The first kBadLinesKept line numbers, and the count of all.
    std::vector<long> crowdedLines;
    long crowdedLineCount = 0;
    long long bytesLoaded = 0;
    long long bytesBeyondImage = 0;  // a binary's bytes that lie above FFFF and were not stored

    // Where in the image the problems lie, as far as a problem has a place there: a data record
    // refused for its checksum or for reaching beyond FFFF (the part below it), and each data
    // record stored over low memory after a non-zero upper address. The first kBadLinesKept.
    struct Span {
        int first;
        int last;
    };
    std::vector<Span> problemSpans;
    // Notes the count bytes from address on as a problem's place, clipped to the image.
    void NoteProblemAt(long long address, long long count);

    // A bad line, a missing end record, data meant elsewhere or a record that is not read: the
    // image is not the file's program as its author meant it.
    bool HasProblems() const {
        return opened && (badLineCount > 0 || !endRecord || upperAddressRecords > 0 ||
                          bytesBeyondImage > 0 || crowdedLineCount > 0);
    }
};

// A 64 KiB picture of the target's code address space, filled from an Intel HEX file. A byte
// equal to the fill byte holds no loaded data.
class CHexImage {
public:
    static constexpr int kImageSize = 0x10000;
    static constexpr int kLineBufferSize = 1000;  // a line is read as at most 999 characters
    // The most that a file for this image can hold in any format, with room to spare: every one
    // of its 65,536 bytes in a HEX record of its own with CR LF takes under 1 MiB. What is read
    // without a size of its own (standard input), or only to be looked at, stops here.
    static constexpr long long kLargestFile = 16LL << 20;
    using TextSink = std::function<void(std::string_view)>;

    CHexImage();

    // Checks one line of text without its line end and fills record from it. After any result
    // but kValid the record means nothing.
    static RecordCheck ParseRecord(const char* line, HexRecord& record);

    // Loads the file at path. Writes its summary and its complaints about bad lines as
    // standard-output text to output. An empty path writes the missing-name text; a file that
    // cannot be opened writes nothing and leaves the image as it was; the caller tells the user
    // (OpenFailureText) from the result.
    // tap, when given, hears every byte of the file as it is read, the rest after the end record
    // included.
    HexLoadResult LoadHexFile(const std::string& path, const TextSink& output,
                              const CLineReader::Tap* tap = nullptr);
    // The same from fd, the regular file at path already opened for reading, from where it
    // stands; path only names it in the texts.
    HexLoadResult LoadHexDescriptor(const std::string& path, int fd, const TextSink& output,
                                    const CLineReader::Tap* tap = nullptr);

    // The box text for a file that cannot be opened.
    static std::string OpenFailureText(const std::string& path);
    // One line with the system's reason why the file at path could not be opened (error is the
    // errno of the open), and what to do about it; empty when there is nothing to add.
    static std::string OpenFailureReason(const std::string& path, int error);

    std::uint8_t m_fillByte;
    std::uint8_t m_memory[kImageSize];
};
