#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CDownloadPlan;
struct TransferOutcome;

// The dry run's account of a plan and of what its transfer sent, and the warnings about data a
// download never sends.
class CPlanPrinter {
public:
    // plan gives the scan's runs and the routine's blocks; wire (every write of the transfer, the
    // sync byte first) and outcome (its byte counts) give the blocks and the figures.
    static void PrintSummary(std::FILE* err, const CDownloadPlan& plan,
                             const std::vector<std::vector<std::uint8_t>>& wire,
                             const TransferOutcome& outcome, const std::string& file,
                             std::int32_t baudRate, bool verbose);
    static void PrintWarnings(std::FILE* err, const CDownloadPlan& plan);
};
