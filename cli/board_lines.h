#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "session/board_result.h"
#include "session/board_run_job.h"
#include "session/board_run_observer.h"
#include "session/station.h"

class CPortStatusDisplay;

// A run on several boards (or a station) on the console: one line per board's port with its
// state or bar, the start and end of each board as notes where the lines are not redrawn, a
// failure's texts prefixed with its port, the reader's text once on standard output, and the
// run's summary at its end.
class CBoardLines : public IBoardRunObserver {
public:
    // out receives the reader's text (nullptr drops it). quiet leaves out the notes of boards
    // that start and succeed.
    CBoardLines(CPortStatusDisplay& display, std::FILE* out, const BoardRunJob& job, bool quiet);

    void BoardAdded(int board, const std::string& port) override;
    void BoardAwaited(int board) override;
    void BoardEvent(int board, const SessionEvent& event) override;

    // "z417-load: 5 of 6 boards loaded, 1 failed: /dev/ttyUSB2" (left out when quiet and all
    // succeeded) and the report's failure; returns the exit status, 0 when every board was
    // loaded and recorded.
    static int RunSummary(std::FILE* err, const std::vector<BoardResult>& results,
                          const std::string& reportFailure, bool quiet);
    // "z417-load: station stopped: 12 boards loaded, 1 failed, 2.31 s per board loaded" and the
    // report's failure; returns the exit status.
    static int StationSummary(std::FILE* err, const CStation::Tally& tally);

private:
    void Finished(int slot, const std::string& port, const BoardResult& result);

    CPortStatusDisplay& m_display;
    std::FILE* m_out;
    const BoardRunJob& m_job;
    bool m_quiet;
    std::mutex m_mutex;
    std::vector<int> m_slots;  // by board; under m_mutex
    std::vector<std::string> m_ports;
};
