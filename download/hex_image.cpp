#include "download/hex_image.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/line_reader.h"
#include "base/unique_fd.h"

namespace {

constexpr char kRecordMark = ':';
constexpr int kMinLineLength = 11;  // ':' count(2) address(4) type(2) checksum(2)
constexpr int kCountColumn = 2;
constexpr int kAddressColumn = 4;
constexpr int kTypeColumn = 8;
constexpr int kDataColumn = 10;
constexpr int kDataRecord = 0x00;
constexpr int kEndRecord = 0x01;
constexpr int kSegmentAddressRecord = 0x02;
constexpr int kLinearAddressRecord = 0x04;

// Character classes of the field reader, looked up by the byte's value: a file of a million
// records reads some twenty million fields.
struct CharTable {
    std::uint8_t hex[256];  // digit value, or kNotHex
    bool space[256];
};
constexpr std::uint8_t kNotHex = 0xFF;

constexpr CharTable MakeCharTable() {
    CharTable t{};
    for (int c = 0; c < 256; ++c) {
        t.hex[c] = kNotHex;
        t.space[c] = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    for (int c = '0'; c <= '9'; ++c) {
        t.hex[c] = static_cast<std::uint8_t>(c - '0');
    }
    for (int c = 'a'; c <= 'f'; ++c) {
        t.hex[c] = static_cast<std::uint8_t>(c - 'a' + 10);
        t.hex[c - 'a' + 'A'] = static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return t;
}
constexpr CharTable kChars = MakeCharTable();

std::uint8_t HexDigit(char c) {
    return kChars.hex[static_cast<unsigned char>(c)];
}
bool IsSpace(char c) {
    return kChars.space[static_cast<unsigned char>(c)];
}

// Reads a hexadecimal field the way formatted input reads "%<width>x" from the given position:
// leading white space skipped and not counted, one sign counted toward the width, a 0x prefix
// skipped and not counted, then hex digits until the width is used up. False when no digit can
// be read.
bool ReadHexField(const char* p, int width, int& value) {
    while (IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        --width;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    }
    int result = 0;
    int digits = 0;
    for (; digits < width; ++digits) {
        const std::uint8_t d = HexDigit(p[digits]);
        if (d == kNotHex) {
            break;
        }
        result = result * 16 + d;
    }
    if (digits == 0) {
        return false;
    }
    value = negative ? -result : result;
    return true;
}

// A two-character field. Every well-formed record holds plain hex digits there, read here
// without the general rules ("0x" never passes, since 'x' is no digit).
inline bool ReadByteField(const char* p, int& value) {
    const std::uint8_t high = HexDigit(p[0]);
    const std::uint8_t low = HexDigit(p[1]);
    if (high != kNotHex && low != kNotHex) {
        value = high * 16 + low;
        return true;
    }
    return ReadHexField(p, 2, value);
}

// The checks a record passes as a line but fails as what its type says it is: data that would
// lie outside the image, and an upper address record that does not carry the two bytes of its
// address.
RecordCheck CheckType(const HexRecord& record) {
    const bool upperAddress =
        record.type == kSegmentAddressRecord || record.type == kLinearAddressRecord;
    if (record.type == kDataRecord && record.count > 0 &&
        (record.address < 0 || record.address + record.count > CHexImage::kImageSize)) {
        return RecordCheck::kOutsideImage;  // refused whole; nothing wraps
    }
    if (upperAddress && record.count != 2) {
        return RecordCheck::kBadByteCount;
    }
    return RecordCheck::kValid;
}

// A valid line whose text after the checksum holds another record mark: that text is ignored as
// the reader's rules say, so the records there are never read. Each of them that is a data record
// is noted where it would have gone.
void NoteRecordsAfterChecksum(std::string_view line, int count, long lineNumber,
                              HexLoadResult& result) {
    std::size_t at = line.find(kRecordMark, static_cast<std::size_t>(kMinLineLength + 2 * count));
    if (at == std::string_view::npos) {
        return;
    }
    if (result.crowdedLines.size() < HexLoadResult::kBadLinesKept) {
        result.crowdedLines.push_back(lineNumber);
    }
    ++result.crowdedLineCount;
    HexRecord unread;
    while (at != std::string_view::npos &&
           CHexImage::ParseRecord(line.data() + at, unread) == RecordCheck::kValid) {
        if (unread.type == kDataRecord && CheckType(unread) == RecordCheck::kValid) {
            result.NoteProblemAt(unread.address, unread.count);
        }
        at = line.find(kRecordMark,
                       at + static_cast<std::size_t>(kMinLineLength + 2 * unread.count));
    }
}

}  // namespace

long long HexLoadResult::UpperAddressBase() const {
    return upperAddressType == kSegmentAddressRecord
               ? static_cast<long long>(upperAddressValue) * 16
               : static_cast<long long>(upperAddressValue) << 16;
}

void HexLoadResult::NoteProblemAt(long long address, long long count) {
    const long long first = std::max(address, 0LL);
    const long long last =
        std::min(address + std::max(count, 1LL) - 1, CHexImage::kImageSize - 1LL);
    if (first <= last && problemSpans.size() < kBadLinesKept) {
        problemSpans.push_back({static_cast<int>(first), static_cast<int>(last)});
    }
}

CHexImage::CHexImage() : m_fillByte(0xFF) {
    std::memset(m_memory, m_fillByte, sizeof m_memory);
}

RecordCheck CHexImage::ParseRecord(const char* line, HexRecord& record) {
    record.count = 0;
    if (line[0] != kRecordMark) {
        return RecordCheck::kNoRecordMark;
    }
    const std::size_t length = std::strlen(line);
    if (length < kMinLineLength) {
        return RecordCheck::kTooShort;
    }
    // Columns are counted from 1, so column c is line[c - 1].
    int byteCount = 0;
    if (!ReadByteField(line + kCountColumn - 1, byteCount) || byteCount < 0) {
        return RecordCheck::kBadField;
    }
    if (length < static_cast<std::size_t>(kMinLineLength + 2 * byteCount)) {
        return RecordCheck::kTooShort;
    }
    if (!ReadHexField(line + kAddressColumn - 1, 4, record.address) ||
        !ReadByteField(line + kTypeColumn - 1, record.type)) {
        return RecordCheck::kBadField;
    }
    unsigned sum = static_cast<unsigned>(byteCount) + static_cast<unsigned>(record.address & 0xFF) +
                   static_cast<unsigned>((record.address >> 8) & 0xFF) +
                   static_cast<unsigned>(record.type);
    for (int i = 0; i < byteCount; ++i) {
        if (!ReadByteField(line + kDataColumn - 1 + 2 * i, record.data[i])) {
            return RecordCheck::kBadField;
        }
        sum += static_cast<unsigned>(record.data[i]);
        ++record.count;
    }
    int checksum = 0;
    if (!ReadByteField(line + kDataColumn - 1 + 2 * byteCount, checksum)) {
        return RecordCheck::kBadField;
    }
    sum += static_cast<unsigned>(checksum);
    return (sum & 0xFFu) == 0 ? RecordCheck::kValid : RecordCheck::kBadChecksum;
}

HexLoadResult CHexImage::LoadHexFile(const std::string& path, const TextSink& output,
                                     const CLineReader::Tap* tap) {
    HexLoadResult result;
    if (path.empty()) {
        output("   Can't load a file without the filename.");
        output("  '?' for help\n");
        return result;
    }
    // Only regular files count as openable: a directory, a FIFO or a device would otherwise block
    // or read as something that is not a HEX file.
    struct stat info {};
    const CUniqueFd file = CUniqueFd::OpenRegularFile(path, info, result.openError);
    if (!file.Valid()) {
        return result;
    }
    return LoadHexDescriptor(path, file.Get(), output, tap);
}

HexLoadResult CHexImage::LoadHexDescriptor(const std::string& path, int fd, const TextSink& output,
                                           const CLineReader::Tap* tap) {
    HexLoadResult result;
    result.opened = true;
    // A load starts from an empty image, so that no byte of an earlier file is sent with this one.
    std::memset(m_memory, m_fillByte, sizeof m_memory);

    // A line is read as at most 999 characters with its LF; the rest of a longer one comes as
    // the next line. LF and CR LF end a line, a CR alone does not.
    CLineReader reader(fd, kLineBufferSize - 1, CLineReader::LongLines::kSplit);
    reader.SetTap(tap);
    std::string_view line;
    HexRecord record;
    char text[64];
    int lowest = kImageSize;
    int highest = 0;
    bool upperAddressSet = false;
    long upperAddressLine = 0;
    int upperAddressType = 0;
    int upperAddressValue = 0;

    for (;;) {
        if (!reader.Next(line)) {
            return result;  // end of file or read error before an end record: the bytes stay
        }
        const long lineNumber = reader.LineNumber();
        RecordCheck check = ParseRecord(line.data(), record);
        const int count = record.count;
        const int address = record.address;
        const int type = record.type;
        check = check == RecordCheck::kValid ? CheckType(record) : check;
        if (check == RecordCheck::kValid) {
            NoteRecordsAfterChecksum(line, count, lineNumber, result);
        }
        if (check != RecordCheck::kValid) {
            output("   Error: '");
            output(path);
            std::snprintf(text, sizeof text, "', line: %ld\n", lineNumber);
            output(text);
            if (result.badLines.size() < HexLoadResult::kBadLinesKept) {
                result.badLines.push_back({lineNumber, check});
            }
            ++result.badLineCount;
            // A data record read whole has a place, though its bytes are not stored.
            if ((check == RecordCheck::kBadChecksum || check == RecordCheck::kOutsideImage) &&
                type == kDataRecord) {
                result.NoteProblemAt(address, count);
            }
        } else if (type == kDataRecord) {
            for (int i = 0; i < count; ++i) {
                m_memory[address + i] = static_cast<std::uint8_t>(record.data[i] & 0xFF);
            }
            if (count > 0) {
                result.bytesLoaded += count;
                lowest = std::min(lowest, address);
                highest = std::max(highest, address + count - 1);
                if (upperAddressSet) {
                    if (result.upperAddressRecords++ == 0) {
                        result.firstUpperAddressLine = lineNumber;
                        result.upperAddressLine = upperAddressLine;
                        result.upperAddressType = upperAddressType;
                        result.upperAddressValue = upperAddressValue;
                    }
                    result.NoteProblemAt(address, count);
                }
            }
        } else if (type == kEndRecord) {
            std::snprintf(text, sizeof text, "   Loaded %lld bytes between:", result.bytesLoaded);
            output(text);
            std::snprintf(text, sizeof text, " %04X to %04X\n", static_cast<unsigned>(lowest),
                          static_cast<unsigned>(highest));
            output(text);
            result.endRecord = true;
            if (tap != nullptr) {
                reader.ReadRest();
            }
            return result;
        } else if (type == kSegmentAddressRecord || type == kLinearAddressRecord) {
            // The upper address bits are not applied; the data records after a non-zero one are
            // counted, since they land in low memory instead of where their author meant them.
            upperAddressValue = (record.data[0] & 0xFF) << 8 | (record.data[1] & 0xFF);
            upperAddressSet = upperAddressValue != 0;
            upperAddressType = type;
            upperAddressLine = lineNumber;
        }
    }
}

std::string CHexImage::OpenFailureText(const std::string& path) {
    return "Can't open file '" + path + "' for reading.\n";
}
