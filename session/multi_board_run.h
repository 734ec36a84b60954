#pragma once

#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "session/board_ports.h"
#include "session/board_result.h"
#include "session/board_run_job.h"

class CBoardReport;
class IBoardRunObserver;
class IPortProblemWording;

// The same file to several ports at once: one board session per port, each on its own thread
// with its own line and plan copy. A board that fails never stops the others; a board whose
// thread cannot start is that board's failure. With a report, each board's record is appended
// as soon as the board has ended.
class CMultiBoardRun {
public:
    // wording is the front end's words for the ports' problems; report may be null.
    CMultiBoardRun(const BoardRunJob& job, BoardPorts ports, const IPortProblemWording& wording,
                   IBoardRunObserver& observer, CBoardReport* report);

    // Runs every port until all have ended. When stopFd (-1: none) becomes readable, every
    // download ends before its next block; the boards that had started are still recorded.
    void Run(const std::vector<std::string>& ports, int stopFd);

    // One result per port, in the order given.
    const std::vector<BoardResult>& Results() const { return m_results; }
    // Why the first record that could not be written was not; empty when all were.
    const std::string& ReportFailure() const { return m_reportFailure; }
    // Whether a stop was asked for; any thread may ask.
    bool Stopped() const { return m_stop.stop_requested(); }

private:
    void Record(const BoardResult& result, const std::string& serialNumber);

    const BoardRunJob& m_job;
    BoardPorts m_ports;
    const IPortProblemWording& m_wording;
    IBoardRunObserver& m_observer;
    CBoardReport* m_report;
    std::mutex m_mutex;
    std::string m_reportFailure;  // under m_mutex while boards run
    std::vector<BoardResult> m_results;
    std::stop_source m_stop;
};
