#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "session/board_ports.h"
#include "session/board_result.h"
#include "session/board_run_job.h"

class CThreadEnds;
class IBoardRunObserver;
class IPortProblemWording;

// One board's download on a thread of its own, as several boards at once and the station run
// it: the board's events handed on with its number, its adapter's serial number looked up for
// the record, its own line and plan copy, the HEX reader's text told once for the whole run when
// the first board has answered. The single download waits for its one thread the same way the
// run on several boards waits for all of theirs (WaitForEnds).
class CBoardRunner {
public:
    // What a board's thread came to, with its adapter's serial number for the record (empty
    // unless the runner looks them up).
    struct Ended {
        int board = -1;
        std::string port;
        BoardResult result;
        std::string serialNumber;
    };
    using EndedSink = std::function<void(Ended&& ended)>;

    // wording is the front end's words for the ports' problems; serialNumbers: the boards'
    // records want their adapters' serial numbers.
    CBoardRunner(const BoardRunJob& job, const BoardPorts& ports,
                 const IPortProblemWording& wording, IBoardRunObserver& observer,
                 bool serialNumbers);

    // Starts the download of board on port on a thread of its own, which hands its end to
    // ended. A stop requested on stop ends the download before its next block. When no thread
    // can be made, the board's failure is told to the observer and handed to ended here, on the
    // calling thread, and the thread returned is not joinable.
    std::thread Start(int board, const std::string& port, std::stop_token stop,
                      const EndedSink& ended);

    // Waits until count threads have counted themselves out on ends. When stopFd (-1: none)
    // becomes readable, stop is requested and stopFd is watched no more: the threads end
    // before their next block. stopFd is only watched, never read. Returns at once when ends
    // could not be made, or when waiting fails.
    static void WaitForEnds(CThreadEnds& ends, std::size_t count, int stopFd,
                            std::stop_source& stop);
    // Runs body on a thread of its own while this thread waits for it and for stopFd as
    // WaitForEnds does. 0 once body has run; the system's error when no thread could be made,
    // and body has not run.
    static int RunWatched(const std::function<void()>& body, int stopFd, std::stop_source& stop);

private:
    Ended Run(int board, const std::string& port, std::stop_token stop);
    std::string SerialNumber(const std::string& port) const;

    const BoardRunJob& m_job;
    const BoardPorts& m_ports;
    const IPortProblemWording& m_wording;
    IBoardRunObserver& m_observer;
    bool m_serialNumbers;
    std::once_flag m_readerOnce;
};
