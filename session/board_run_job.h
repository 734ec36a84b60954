#pragma once

#include <cstdint>
#include <string>

#include "download/download_plan.h"
#include "download/reset_choice.h"
#include "session/board_report.h"

// What every board of a run on several boards (or of a station) gets: the same plan, made once
// (each board's session sends its own copy), the line's rate, and the file's facts for the
// records.
struct BoardRunJob {
    CDownloadPlan plan;
    BoardFile file;
    // What every record of the run shares.
    ReportRun run;
    // The HEX reader's text, told once, when the first board has answered.
    std::string readerText;
    std::int32_t baudRate = 9600;
    bool trace = false;  // trace lines of every board's line
    ResetChoice reset;   // how each board is reset before its sync byte
};
