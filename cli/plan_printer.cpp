#include "cli/plan_printer.h"

#include "download/download_plan.h"
#include "download/protocol.h"

namespace {

constexpr std::size_t kMostRangesShown = 10;
constexpr double kStrayByteReadSeconds = CDownloadPlan::kStrayByteReadSeconds;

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

void CPlanPrinter::PrintSummary(std::FILE* err, const CDownloadPlan& plan, const std::string& file,
                                std::int32_t baudRate, bool verbose) {
    const int runLength = plan.BlockSize();
    std::fprintf(err, "Dry run of '%s': destination %s, %d baud; no port is opened.\n",
                 file.c_str(), CDownloadPlan::DestinationName(plan.Destination()).c_str(),
                 baudRate);

    const std::vector<int>& runs = plan.Runs();
    std::fprintf(err, "Runs of the scan, %d bytes each: %zu\n", runLength, runs.size());
    // Back-to-back runs are shown as one stretch, so that a solid program takes one line.
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t j = i + 1;
        while (j < runs.size() && runs[j] == runs[j - 1] + runLength) {
            ++j;
        }
        const std::size_t count = j - i;
        std::fprintf(err, "  %04X-%04X", static_cast<unsigned>(runs[i]),
                     static_cast<unsigned>(runs[j - 1] + runLength - 1));
        if (count > 1) {
            std::fprintf(err, "  %zu runs", count);
        }
        std::fputc('\n', err);
        i = j;
    }
    if (!plan.RoutineBlocks().empty()) {
        std::fprintf(err, "EEPROM routine: %zu header and data block pairs at",
                     plan.RoutineBlocks().size());
        for (int address : plan.RoutineBlocks()) {
            std::fprintf(err, " %04X", static_cast<unsigned>(address));
        }
        std::fputc('\n', err);
    }
    const std::size_t pairs = runs.size() + plan.RoutineBlocks().size();
    std::fprintf(err,
                 "Blocks: %d (%zu header, %zu data, final header with mode byte %02X) after the "
                 "sync byte\n",
                 plan.BlockCount(), pairs, pairs, static_cast<unsigned>(plan.Destination() & 0xFF));
    std::fprintf(err, "Wire: %llu bytes to the target, %llu reply bytes back, %llu bytes in all\n",
                 static_cast<unsigned long long>(plan.BytesSent()),
                 static_cast<unsigned long long>(plan.BytesReceived()),
                 static_cast<unsigned long long>(plan.WireBytes()));
    const double seconds = plan.WireSeconds(baudRate);
    if (seconds >= 0) {
        std::fprintf(err, "Wire time at %d baud: %.3f s + %.3f s stray-byte read = %.3f s\n",
                     baudRate, seconds - kStrayByteReadSeconds, kStrayByteReadSeconds, seconds);
    } else {
        std::fprintf(err, "Wire time: unknown at a baud rate of %d\n", baudRate);
    }

    if (verbose) {
        const std::uint8_t sync = kSyncByte;
        std::fprintf(err, "  %-16s %s\n", "sync byte", CDownloadPlan::HexBytes(&sync, 1).c_str());
        for (const CDownloadPlan::Block& block : plan.Blocks()) {
            std::string what = CDownloadPlan::DescribeBlock(block.bytes.data(), block.bytes.size());
            if (block.kind == CDownloadPlan::BlockKind::kData) {
                char text[32];
                std::snprintf(
                    text, sizeof text, "data %04X-%04X", static_cast<unsigned>(block.address),
                    static_cast<unsigned>(block.address + static_cast<int>(block.bytes.size()) -
                                          static_cast<int>(kDataBlockOverhead) - 1));
                what = text;
            }
            std::fprintf(err, "  %-16s %s\n", what.c_str(),
                         CDownloadPlan::HexBytes(block.bytes.data(), block.bytes.size()).c_str());
        }
    }
}

void CPlanPrinter::PrintWarnings(std::FILE* err, const CDownloadPlan& plan) {
    if (plan.Runs().empty()) {
        std::fprintf(err,
                     "z417-load: warning: the file puts no data at 0000-1FFF; a download sends no "
                     "program, only%s the final header.\n",
                     plan.RoutineBlocks().empty() ? "" : " the EEPROM routine and");
    }
    if (!plan.Unsent().empty()) {
        std::fprintf(err, "z417-load: warning: the file holds data that a download never sends:\n");
        PrintRanges(err, plan.Unsent());
        std::fprintf(err,
                     "  A download sends only 64-byte runs that start at data in 0000-1FFF, so "
                     "nothing beyond 203E.\n");
    }
    if (!plan.BeyondEeprom().empty()) {
        std::fprintf(
            err, "z417-load: warning: data that reaches the target's RAM but not its EEPROM:\n");
        PrintRanges(err, plan.BeyondEeprom());
        std::fprintf(err, "  The EEPROM holds an 8-byte marker and then RAM 0000-1FF7 only.\n");
    }
}
