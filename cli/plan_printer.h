#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CDownloadPlan;

// The dry run's account of a plan, and the warnings about data a download never sends.
class CPlanPrinter {
public:
    static void PrintSummary(std::FILE* err, const CDownloadPlan& plan, const std::string& file,
                             std::int32_t baudRate, bool verbose);
    static void PrintWarnings(std::FILE* err, const CDownloadPlan& plan);
};
