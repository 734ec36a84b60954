#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/board_download.h"

class CBoardReport;
class CPortStatusDisplay;

// The same file to several ports at once: one thread per port, each with its own serial port,
// plan copy and line on the display. A board that fails never stops the others.
class CMultiPortRun {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;

    // The reader's text goes to out once, when the first target answers. report may be null.
    CMultiPortRun(const BoardJob& job, CPortStatusDisplay& display, std::FILE* out, std::FILE* err,
                  std::string readerText, CBoardReport* report);

    // Returns 0 when every board succeeded and its record (if any) was written, else 1.
    int Run(const std::vector<std::string>& ports);

    const std::vector<BoardResult>& Results() const { return m_results; }

private:
    const BoardJob& m_job;
    CPortStatusDisplay& m_display;
    std::FILE* m_out;
    std::FILE* m_err;
    std::string m_readerText;
    CBoardReport* m_report;
    std::once_flag m_readerOnce;
    std::mutex m_mutex;
    std::string m_reportFailure;  // the first record that could not be written, why
    std::vector<BoardResult> m_results;
};
