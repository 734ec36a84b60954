#include "download/srec_reader.h"

#include <algorithm>
#include <cstring>

#include "base/line_reader.h"
#include "download/load_tally.h"

namespace {

constexpr char kRecordMark = 'S';
constexpr int kHeaderLength = 4;  // 'S', type, count(2)
constexpr int kNoType = 0;        // address bytes of a type that does not exist (S4)
// Address bytes of each type S0-S9.
constexpr int kAddressBytes[10] = {2, 2, 3, 4, kNoType, 2, 3, 4, 3, 2};

bool IsDataType(int type) {
    return type >= 1 && type <= 3;
}
bool IsCountType(int type) {
    return type == 5 || type == 6;
}
bool IsTerminationType(int type) {
    return type >= 7;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Two plain hex digits; false for anything else.
bool ReadByte(const char* p, int& value) {
    const int high = HexDigit(p[0]);
    const int low = high < 0 ? -1 : HexDigit(p[1]);
    if (low < 0) {
        return false;
    }
    value = high * 16 + low;
    return true;
}

}  // namespace

RecordCheck CSrecReader::ParseRecord(const char* line, SrecRecord& record) {
    record.count = 0;
    if (line[0] != kRecordMark) {
        return RecordCheck::kNoRecordMark;
    }
    if (line[1] < '0' || line[1] > '9' || kAddressBytes[line[1] - '0'] == kNoType) {
        return RecordCheck::kUnknownType;
    }
    record.type = line[1] - '0';
    const std::size_t length = std::strlen(line);
    if (length < kHeaderLength) {
        return RecordCheck::kTooShort;
    }
    int byteCount = 0;
    if (!ReadByte(line + 2, byteCount)) {
        return RecordCheck::kBadField;
    }
    const std::size_t end = kHeaderLength + 2 * static_cast<std::size_t>(byteCount);
    if (length < end) {
        return RecordCheck::kTooShort;
    }
    // The address and the checksum at least; count and termination records hold nothing else.
    const int addressBytes = kAddressBytes[record.type];
    if (byteCount < addressBytes + 1 || (record.type >= 5 && byteCount != addressBytes + 1)) {
        return RecordCheck::kBadByteCount;
    }
    unsigned sum = static_cast<unsigned>(byteCount);
    record.address = 0;
    const char* field = line + kHeaderLength;
    for (int i = 0; i < byteCount; ++i, field += 2) {
        int value = 0;
        if (!ReadByte(field, value)) {
            return RecordCheck::kBadField;
        }
        sum += static_cast<unsigned>(value);
        if (i < addressBytes) {
            record.address = (record.address << 8) | static_cast<std::uint32_t>(value);
        } else if (i < byteCount - 1) {
            record.data[record.count++] = static_cast<std::uint8_t>(value);
        }
    }
    if ((sum & 0xFFu) != 0xFFu) {
        return RecordCheck::kBadChecksum;
    }
    // A second record run into this one (a lost line end) must not pass unseen.
    for (const char* rest = line + end; *rest != '\0'; ++rest) {
        if (*rest != ' ' && *rest != '\t') {
            return RecordCheck::kTrailingText;
        }
    }
    return RecordCheck::kValid;
}

HexLoadResult CSrecReader::Load(CHexImage& image, const std::string& path,
                                const CHexImage::TextSink& output, const CLineReader::Tap* tap) {
    HexLoadResult result;
    result.format = ImageFormat::kSrec;
    const CUniqueFd file = CLoadTally::Open(image, path, result);
    if (!file.Valid()) {
        return result;
    }
    return LoadDescriptor(image, path, file.Get(), output, tap);
}

HexLoadResult CSrecReader::LoadDescriptor(CHexImage& image, const std::string& path, int fd,
                                          const CHexImage::TextSink& output,
                                          const CLineReader::Tap* tap) {
    HexLoadResult result;
    result.format = ImageFormat::kSrec;
    CLoadTally::Begin(image, result);
    CLoadTally tally(path, output, result);
    // Lines as the HEX reader reads them: at most 999 characters with the LF, the rest of a longer
    // one as the next line; LF and CR LF end a line.
    CLineReader lines(fd, CHexImage::kLineBufferSize - 1, CLineReader::LongLines::kSplit);
    lines.SetTap(tap);
    std::string_view text;
    SrecRecord record;
    // Lines that start as data records, valid or not: what a count record counts.
    std::uint32_t dataLines = 0;
    // The last line was a count record that matched: nothing can have gone missing before it.
    bool closedByCount = false;

    while (lines.Next(text)) {
        const char* line = text.data();
        const long lineNumber = lines.LineNumber();
        if (line[0] == kRecordMark && line[1] >= '1' && line[1] <= '3') {
            ++dataLines;
        }
        RecordCheck check = ParseRecord(line, record);
        if (check == RecordCheck::kValid) {
            if (IsDataType(record.type) &&
                record.address + static_cast<std::uint64_t>(record.count) >
                    static_cast<std::uint64_t>(CHexImage::kImageSize)) {
                // Refused whole, as the HEX reader refuses such a record; nothing wraps.
                check = RecordCheck::kOutsideImage;
            } else if (IsCountType(record.type)) {
                const std::uint32_t mask = record.type == 5 ? 0xFFFFu : 0xFFFFFFu;
                if (record.address != (dataLines & mask)) {
                    check = RecordCheck::kCountMismatch;
                }
            }
        }
        closedByCount = check == RecordCheck::kValid && IsCountType(record.type);
        if (check != RecordCheck::kValid) {
            tally.BadLine(lineNumber, check);
            // A data record read whole has a place, though its bytes are not stored.
            if ((check == RecordCheck::kBadChecksum || check == RecordCheck::kOutsideImage) &&
                IsDataType(record.type)) {
                result.NoteProblemAt(record.address, record.count);
            }
        } else if (IsDataType(record.type)) {
            tally.Store(image, static_cast<int>(record.address), record.data, record.count);
        } else if (IsTerminationType(record.type)) {
            // The rest of the file is not read; the start address has no use here, the target's
            // loader starts the program itself.
            tally.Finish();
            if (tap != nullptr) {
                lines.ReadRest();
            }
            return result;
        }
    }
    if (closedByCount && !lines.Failed()) {
        tally.Finish();
    }
    return result;
}
