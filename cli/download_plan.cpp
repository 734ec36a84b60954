#include "cli/download_plan.h"

#include <algorithm>

#include "cli/dry_run_port.h"
#include "download/boot_block.h"
#include "download/download_sequence.h"
#include "download/eeprom_routine.h"
#include "download/hex_image.h"

namespace {

constexpr int kRunLength = 64;
// The routine copies RAM from 0000 into the EEPROM behind its 8-byte marker, so RAM from here on
// never reaches the EEPROM.
constexpr int kEepromCopyEnd = kEepromSize - kEepromMarkerLength;
constexpr std::size_t kMostRangesShown = 10;

bool IsFinalHeader(const std::uint8_t* data, std::size_t count) {
    return count == kHeaderLength && data[0] == kHeaderBlockType && data[kHeaderLengthOffset] == 0;
}

// Ranges of the addresses for which wanted(address) holds. Program data holds bytes equal to the
// fill byte here and there; gaps shorter than a run join their neighbours, so that one stretch of
// program shows as one range.
template <typename Predicate>
std::vector<CDownloadPlan::Range> RangesWhere(Predicate wanted) {
    std::vector<CDownloadPlan::Range> ranges;
    for (int a = 0; a < CHexImage::kImageSize; ++a) {
        if (!wanted(a)) {
            continue;
        }
        if (!ranges.empty() && a - ranges.back().last <= kRunLength) {
            ranges.back().last = a;
            ++ranges.back().bytes;
        } else {
            ranges.push_back({a, a, 1});
        }
    }
    return ranges;
}

void PrintRanges(std::FILE* err, const std::vector<CDownloadPlan::Range>& ranges) {
    for (std::size_t i = 0; i < ranges.size() && i < kMostRangesShown; ++i) {
        const int bytes = ranges[i].bytes;
        std::fprintf(err, "  %04X-%04X (%d byte%s of data)\n",
                     static_cast<unsigned>(ranges[i].first), static_cast<unsigned>(ranges[i].last),
                     bytes, bytes == 1 ? "" : "s");
    }
    if (ranges.size() > kMostRangesShown) {
        std::fprintf(err, "  and %zu more ranges\n", ranges.size() - kMostRangesShown);
    }
}

}  // namespace

CDownloadPlan::CDownloadPlan(const CDryRunPort& port, const CHexImage& image,
                             std::int32_t destination)
    : m_writes(port.Writes()), m_destination(destination) {
    std::vector<std::uint8_t> sent(CHexImage::kImageSize, 0);  // 1 where a run carries the byte
    for (const auto& block : m_writes) {
        m_bytesSent += block.size();
        if (block.size() != kHeaderLength || IsFinalHeader(block.data(), block.size())) {
            continue;
        }
        const int address = HeaderAddress(block.data());
        if (address < CDownloadSequence::kScanEnd) {
            m_runs.push_back(address);
            for (int a = address; a < address + kRunLength; ++a) {
                sent[static_cast<std::size_t>(a)] = 1;
            }
        } else {
            m_routineBlocks.push_back(address);
        }
    }
    m_bytesReceived = static_cast<std::uint64_t>(port.Replies());

    const auto loaded = [&image](int a) { return image.m_memory[a] != image.m_fillByte; };
    m_unsent = RangesWhere([&](int a) { return loaded(a) && !sent[static_cast<std::size_t>(a)]; });
    if (destination == kEepromDestination) {
        m_beyondEeprom = RangesWhere([&](int a) {
            return a >= kEepromCopyEnd && loaded(a) && sent[static_cast<std::size_t>(a)];
        });
    }
}

double CDownloadPlan::WireSeconds(std::int32_t baudRate) const {
    if (baudRate <= 0) {
        return -1;
    }
    return static_cast<double>(WireBytes()) * kBitsPerByte / baudRate + kStrayByteReadSeconds;
}

std::string CDownloadPlan::DestinationName(std::int32_t destination) {
    if (destination == kSramDestination) {
        return "SRAM";
    }
    if (destination == kEepromDestination) {
        return "EEPROM";
    }
    char text[64];
    std::snprintf(text, sizeof text, "code %d (mode byte %02X)", destination,
                  static_cast<unsigned>(destination & 0xFF));
    return text;
}

std::string CDownloadPlan::HexBytes(const std::uint8_t* data, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

std::string CDownloadPlan::DescribeBlock(const std::uint8_t* data, std::size_t count) {
    if (count == 1) {
        return "sync byte";
    }
    if (IsFinalHeader(data, count)) {
        return "final header";
    }
    if (count == kHeaderLength) {
        char text[32];
        std::snprintf(text, sizeof text, "header %02X%02X", data[kHeaderAddressHighOffset],
                      data[kHeaderAddressLowOffset]);
        return text;
    }
    return "data";
}

void CDownloadPlan::PrintSummary(std::FILE* err, const std::string& file, std::int32_t baudRate,
                                 bool verbose) const {
    std::fprintf(err, "Dry run of '%s': destination %s, %d baud; no port is opened.\n",
                 file.c_str(), DestinationName(m_destination).c_str(), baudRate);

    std::fprintf(err, "Runs of the scan, %d bytes each: %zu\n", kRunLength, m_runs.size());
    // Back-to-back runs are shown as one stretch, so that a solid program takes one line.
    for (std::size_t i = 0; i < m_runs.size();) {
        std::size_t j = i + 1;
        while (j < m_runs.size() && m_runs[j] == m_runs[j - 1] + kRunLength) {
            ++j;
        }
        const std::size_t count = j - i;
        std::fprintf(err, "  %04X-%04X", static_cast<unsigned>(m_runs[i]),
                     static_cast<unsigned>(m_runs[j - 1] + kRunLength - 1));
        if (count > 1) {
            std::fprintf(err, "  %zu runs", count);
        }
        std::fputc('\n', err);
        i = j;
    }
    if (!m_routineBlocks.empty()) {
        std::fprintf(err, "EEPROM routine: %zu header and data block pairs at",
                     m_routineBlocks.size());
        for (int address : m_routineBlocks) {
            std::fprintf(err, " %04X", static_cast<unsigned>(address));
        }
        std::fputc('\n', err);
    }
    const std::size_t pairs = m_runs.size() + m_routineBlocks.size();
    std::fprintf(err,
                 "Blocks: %d (%zu header, %zu data, final header with mode byte %02X) after the "
                 "sync byte\n",
                 BlockCount(), pairs, pairs, static_cast<unsigned>(m_destination & 0xFF));
    std::fprintf(err, "Wire: %llu bytes to the target, %llu reply bytes back, %llu bytes in all\n",
                 static_cast<unsigned long long>(m_bytesSent),
                 static_cast<unsigned long long>(m_bytesReceived),
                 static_cast<unsigned long long>(WireBytes()));
    const double seconds = WireSeconds(baudRate);
    if (seconds >= 0) {
        std::fprintf(err, "Wire time at %d baud: %.3f s + %.3f s stray-byte read = %.3f s\n",
                     baudRate, seconds - kStrayByteReadSeconds, kStrayByteReadSeconds, seconds);
    } else {
        std::fprintf(err, "Wire time: unknown at a baud rate of %d\n", baudRate);
    }

    if (verbose) {
        int dataAddress = 0;
        for (const auto& block : m_writes) {
            std::string what = DescribeBlock(block.data(), block.size());
            if (block.size() == kHeaderLength && !IsFinalHeader(block.data(), block.size())) {
                dataAddress = HeaderAddress(block.data());
            } else if (what == "data") {
                char text[32];
                std::snprintf(text, sizeof text, "data %04X-%04X",
                              static_cast<unsigned>(dataAddress),
                              static_cast<unsigned>(dataAddress + static_cast<int>(block.size()) -
                                                    static_cast<int>(kDataBlockOverhead) - 1));
                what = text;
            }
            std::fprintf(err, "  %-16s %s\n", what.c_str(),
                         HexBytes(block.data(), block.size()).c_str());
        }
    }
}

void CDownloadPlan::PrintWarnings(std::FILE* err) const {
    if (m_runs.empty()) {
        std::fprintf(err,
                     "z417-load: warning: the file puts no data at 0000-1FFF; a download sends no "
                     "program, only%s the final header.\n",
                     m_routineBlocks.empty() ? "" : " the EEPROM routine and");
    }
    if (!m_unsent.empty()) {
        std::fprintf(err, "z417-load: warning: the file holds data that a download never sends:\n");
        PrintRanges(err, m_unsent);
        std::fprintf(err,
                     "  A download sends only 64-byte runs that start at data in 0000-1FFF, so "
                     "nothing beyond 203E.\n");
    }
    if (!m_beyondEeprom.empty()) {
        std::fprintf(
            err, "z417-load: warning: data that reaches the target's RAM but not its EEPROM:\n");
        PrintRanges(err, m_beyondEeprom);
        std::fprintf(err, "  The EEPROM holds an 8-byte marker and then RAM 0000-1FF7 only.\n");
    }
}
