#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/download_plan.h"
#include "download/outcome_table.h"
#include "download/transfer.h"
#include "session/board_report.h"

class CPortStatusDisplay;

// What every board of one run gets: the same plan (each board's thread sends its own copy), the
// line and the file's facts for the record.
struct BoardJob {
    CDownloadPlan plan;
    std::string file;
    std::uint64_t fileSize = 0;
    std::string sha256;
    std::int32_t baudRate = 0;
    bool verbose = false;
    bool quiet = false;
};

// How one board's download went.
struct BoardResult {
    std::string port;  // as the user named it
    TransferOutcome outcome;
    OutcomeMessages messages;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    double seconds = 0;
    std::uint64_t wireBytes = 0;

    bool Succeeded() const { return outcome.Succeeded(); }
};

// One board's download on the calling thread, with its own serial port, its own copy of the plan
// and its own line on the display. Several of these run at once, one per port's thread.
class CBoardDownload {
public:
    // onAnswered is called (from this thread) once the target has answered the sync byte.
    CBoardDownload(const BoardJob& job, CPortStatusDisplay& display,
                   std::function<void()> onAnswered);

    BoardResult Run(const std::string& port, int slot);

    // The record for the report; serialNumber comes from the port catalogue.
    static BoardRecord Record(const BoardJob& job, const BoardResult& result,
                              const std::string& serialNumber);
    // The USB serial number of the adapter behind device, empty when it has none.
    static std::string SerialNumber(const std::string& device);
    // The failure's texts as the single-port loader prints them (each box, then the reason),
    // every line prefixed with the port's name.
    static std::vector<std::string> FailureLines(const std::string& port,
                                                 const OutcomeMessages& messages);

private:
    const BoardJob& m_job;
    CPortStatusDisplay& m_display;
    std::function<void()> m_onAnswered;
};
