#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "download/byte_link.h"
#include "download/reset_choice.h"
#include "download/transfer.h"
#include "session/board_report.h"
#include "session/board_result.h"

class IPortProblemWording;
class ISessionObserver;

// How one board's session runs.
struct BoardSessionOptions {
    std::string port;  // as the user named it; the link opens it
    std::int32_t baudRate = 9600;
    // Leave the port open and set up after a success, for a terminal that follows the download
    // (the caller closes it).
    bool keepOpenAfterSuccess = false;
    // Describe every call, block and reply on the line as trace lines.
    bool trace = false;
    // A stop requested here ends the download before its next block goes out.
    std::stop_token stop;
    // A line about the port's state after it was set up, for the trace (empty: none).
    std::function<std::string()> configuredNote;
    // How the board is reset before the sync byte.
    ResetChoice reset;
};

// One board's download, as the window, the single download, several boards at once and the
// station all run it: opens the link, runs the transfer, times it, turns its ending into the
// messages of the one outcome table and tells everything to an observer as it happens. Holds
// nothing beyond one run; several sessions on several links may run at once on their threads.
class CBoardSession {
public:
    using PlanSource = CTransfer::PlanSource;

    // link is the board's line (not owned); wording is the front end's words for the port's
    // problems in the messages; observer receives the events and prompts on the thread that
    // calls Run.
    CBoardSession(IByteLink& link, BoardSessionOptions options, const IPortProblemWording& wording,
                  ISessionObserver& observer);

    // Runs the download. planSource is called once, when the target has answered the sync byte,
    // and gives the plan to send (nothing ends the download without a message of its own).
    BoardResult Run(const PlanSource& planSource);

    // A board whose session could not even be started (error: the system's reason).
    static BoardResult NotStarted(const std::string& port, std::int32_t baudRate, int error,
                                  const IPortProblemWording& wording);
    // The board's record for the reports, with the facts its run shares.
    static BoardRecord Record(const BoardResult& result, const BoardFile& file,
                              std::int32_t destination, const std::string& serialNumber,
                              const ReportRun& run);

private:
    IByteLink& m_link;
    BoardSessionOptions m_options;
    const IPortProblemWording& m_wording;
    ISessionObserver& m_observer;
};
