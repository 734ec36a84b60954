#include "cli/plan_printer.h"

#include "download/download_plan.h"
#include "download/protocol.h"
#include "download/transfer.h"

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

void CPlanPrinter::PrintSummary(std::FILE* err, const CDownloadPlan& plan,
                                const std::vector<std::vector<std::uint8_t>>& wire,
                                const TransferOutcome& outcome, const std::string& file,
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
    // What the transfer sent: the sync byte, then header and data block pairs, then the final
    // header with its mode byte.
    std::size_t headers = 0;
    std::size_t data = 0;
    unsigned mode = 0;
    for (std::size_t i = 1; i < wire.size(); ++i) {
        const std::string what = CDownloadPlan::DescribeBlock(wire[i].data(), wire[i].size());
        if (what == "final header") {
            mode = wire[i][kHeaderModeOffset];
        } else if (wire[i].size() == kHeaderLength) {
            ++headers;
        } else {
            ++data;
        }
    }
    std::fprintf(err,
                 "Blocks: %zu (%zu header, %zu data, final header with mode byte %02X) after the "
                 "sync byte\n",
                 wire.empty() ? 0 : wire.size() - 1, headers, data, mode);
    const std::uint64_t wireBytes = outcome.bytesSent + outcome.bytesReceived;
    std::fprintf(err, "Wire: %llu bytes to the target, %llu reply bytes back, %llu bytes in all\n",
                 static_cast<unsigned long long>(outcome.bytesSent),
                 static_cast<unsigned long long>(outcome.bytesReceived),
                 static_cast<unsigned long long>(wireBytes));
    if (baudRate > 0) {
        const double seconds = static_cast<double>(wireBytes) * kBitsPerByte / baudRate;
        std::fprintf(err, "Wire time at %d baud: %.3f s + %.3f s stray-byte read = %.3f s\n",
                     baudRate, seconds, kStrayByteReadSeconds, seconds + kStrayByteReadSeconds);
    } else {
        std::fprintf(err, "Wire time: unknown at a baud rate of %d\n", baudRate);
    }

    if (verbose) {
        int address = 0;  // of the header before a data block
        for (const std::vector<std::uint8_t>& bytes : wire) {
            std::string what = CDownloadPlan::DescribeBlock(bytes.data(), bytes.size());
            if (bytes.size() == kHeaderLength && what != "final header") {
                address = HeaderAddress(bytes.data());
            } else if (what == "data") {
                char text[32];
                std::snprintf(text, sizeof text, "data %04X-%04X", static_cast<unsigned>(address),
                              static_cast<unsigned>(address + static_cast<int>(bytes.size()) -
                                                    static_cast<int>(kDataBlockOverhead) - 1));
                what = text;
            }
            std::fprintf(err, "  %-16s %s\n", what.c_str(),
                         CDownloadPlan::HexBytes(bytes.data(), bytes.size()).c_str());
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
