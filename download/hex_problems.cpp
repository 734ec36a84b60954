#include "download/hex_problems.h"

#include <algorithm>
#include <cstdio>

#include "download/download_plan.h"

namespace {

constexpr std::size_t kRangesNamed = 5;

const char* CheckName(RecordCheck check, ImageFormat format) {
    switch (check) {
        case RecordCheck::kNoRecordMark:
            return format == ImageFormat::kSrec ? "no 'S' at its start" : "no ':' at its start";
        case RecordCheck::kTooShort:
            return "too short";
        case RecordCheck::kBadField:
            return "not a hex field";
        case RecordCheck::kBadChecksum:
            return "wrong checksum";
        case RecordCheck::kOutsideImage:
            return "data beyond FFFF";
        case RecordCheck::kUnknownType:
            return "unknown record type";
        case RecordCheck::kBadByteCount:
            return "byte count wrong for its type";
        case RecordCheck::kTrailingText:
            return "text after the checksum";
        case RecordCheck::kCountMismatch:
            return "record count does not match";
        case RecordCheck::kValid:
            break;
    }
    return "valid";
}

std::string Plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The data records stored at their own 16-bit address after an upper address record. Only
// a base above FFFF means data above FFFF; a small segment (02 with 0001: base 0010) means data a
// little higher up, which the reader stores that much lower.
std::string UpperAddressLine(const HexLoadResult& loaded) {
    const std::string records = Plural(loaded.upperAddressRecords, "data record", "data records") +
                                " after line " + std::to_string(loaded.upperAddressLine);
    const long long base = loaded.UpperAddressBase();
    if (base > 0xFFFF) {
        return records +
               " set an upper address and would land in low memory (data meant above FFFF)";
    }
    char text[96];
    std::snprintf(text, sizeof text,
                  " would be stored %04llX below where segment %04X puts %s (segment addresses "
                  "are not applied)",
                  base, static_cast<unsigned>(loaded.upperAddressValue),
                  loaded.upperAddressRecords == 1 ? "it" : "them");
    return records + text;
}

std::string CrowdedLine(const HexLoadResult& loaded) {
    std::string text = loaded.crowdedLineCount == 1
                           ? std::string("1 line holds")
                           : std::to_string(loaded.crowdedLineCount) + " lines hold";
    text += " another record after the checksum, where text is ignored, so it was not read: ";
    const std::size_t named = std::min(loaded.crowdedLines.size(), CHexProblems::kBadLinesNamed);
    for (std::size_t i = 0; i < named; ++i) {
        text += (i > 0 ? ", line " : "line ") + std::to_string(loaded.crowdedLines[i]);
    }
    if (const long more = loaded.crowdedLineCount - static_cast<long>(named); more > 0) {
        text += " and " + std::to_string(more) + " more";
    }
    return text;
}

}  // namespace

std::string CHexProblems::BadLineName(const HexLoadResult::BadLine& line, ImageFormat format) {
    return "line " + std::to_string(line.number) + " (" + CheckName(line.check, format) + ")";
}

std::vector<std::string> CHexProblems::Lines(const HexLoadResult& loaded) {
    std::vector<std::string> lines;
    if (!loaded.HasProblems()) {
        return lines;
    }
    if (loaded.badLineCount > 0) {
        std::string text = loaded.badLineCount == 1
                               ? std::string("1 line is not a valid record and was skipped: ")
                               : std::to_string(loaded.badLineCount) +
                                     " lines are not valid records and were skipped: ";
        const std::size_t named = std::min(loaded.badLines.size(), kBadLinesNamed);
        for (std::size_t i = 0; i < named; ++i) {
            text += (i > 0 ? ", " : "") + BadLineName(loaded.badLines[i], loaded.format);
        }
        const long more = loaded.badLineCount - static_cast<long>(named);
        if (more > 0) {
            text += " and " + std::to_string(more) + " more";
        }
        lines.push_back(text);
    }
    if (!loaded.endRecord) {
        switch (loaded.format) {
            case ImageFormat::kHex:
                lines.emplace_back("no end record: the file may be cut short");
                break;
            case ImageFormat::kSrec:
                lines.emplace_back(
                    "no termination record (S7, S8, S9) and no count record (S5, S6) at its "
                    "end: the file may be cut short");
                break;
            case ImageFormat::kBinary:
                lines.emplace_back("the file could not be read to its end");
                break;
        }
    }
    if (loaded.upperAddressRecords > 0) {
        lines.push_back(UpperAddressLine(loaded));
    }
    if (loaded.crowdedLineCount > 0) {
        lines.push_back(CrowdedLine(loaded));
    }
    if (loaded.bytesBeyondImage > 0) {
        lines.push_back(Plural(loaded.bytesBeyondImage, "byte", "bytes") +
                        " of the file would lie beyond FFFF and were not loaded (data beyond "
                        "FFFF)");
    }
    return lines;
}

const char* CHexProblems::FileKind(ImageFormat format) {
    switch (format) {
        case ImageFormat::kSrec:
            return "S-record file";
        case ImageFormat::kBinary:
            return "binary file";
        case ImageFormat::kHex:
            break;
    }
    return "HEX file";
}

std::string CHexProblems::FileTitle(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

std::string CHexProblems::Question(const std::string& path, const HexLoadResult& loaded,
                                   const CDownloadPlan& plan) {
    std::string text = "The " + std::string(FileKind(loaded.format)) + " '" + FileTitle(path) +
                       "' has problems:\n";
    for (const std::string& line : Lines(loaded)) {
        text += "- " + line + "\n";
    }
    const std::vector<CDownloadPlan::Range>& unsent = plan.Unsent();
    if (!unsent.empty()) {
        text += "- data that a download never sends:";
        char range[32];
        for (std::size_t i = 0; i < unsent.size() && i < kRangesNamed; ++i) {
            std::snprintf(range, sizeof range, " %04X-%04X", static_cast<unsigned>(unsent[i].first),
                          static_cast<unsigned>(unsent[i].last));
            text += range;
        }
        if (unsent.size() > kRangesNamed) {
            text += " and " + std::to_string(unsent.size() - kRangesNamed) + " more ranges";
        }
        text += "\n";
    }
    text += "\nSend the rest anyway?";
    return text;
}
