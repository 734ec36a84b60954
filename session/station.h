#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "session/board_ports.h"
#include "session/board_result.h"
#include "session/board_run_job.h"
#include "session/board_runner.h"

class CBoardReport;
class IBoardRunObserver;
class IPortProblemWording;
class IDeviceMonitor;
struct DeviceEvent;

// A programming station: waits for each board's adapter to appear, downloads to it at once on
// its own thread, records it, waits for it to go, and again, until told to stop. A board that did
// not answer the sync byte is tried again when it comes back, or after a while when asked to.
class CStation {
public:
    struct Config {
        // The ports to watch, as named; every USB serial adapter instead when allUsb is set.
        std::vector<std::string> ports;
        bool allUsb = false;
        std::optional<std::chrono::milliseconds> retryAfter;
        // Nothing can arrive later (no hot-plug events will come): the station ends by itself
        // once no board is loading or waiting to be tried again.
        bool endWhenIdle = false;
    };

    // What the station did, for its summary.
    struct Tally {
        int loaded = 0;
        int failed = 0;            // boards, not tries: a board tried again is one board
        double loadedSeconds = 0;  // the loaded boards' download times in all
        // Why a record could not be written (the station then started no further board).
        std::string reportFailure;
        // The station ended by itself, with nothing left that could arrive.
        bool endedIdle = false;

        bool Clean() const { return failed == 0 && reportFailure.empty(); }
    };

    // wording is the front end's words for the ports' problems; report may be null.
    CStation(const BoardRunJob& job, BoardPorts ports, IDeviceMonitor& monitor,
             const IPortProblemWording& wording, IBoardRunObserver& observer, CBoardReport* report);
    ~CStation();
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    // Runs until stopFd becomes readable (or a record cannot be written) and lets the downloads
    // under way end as they would. stopFd is only watched, never read.
    Tally Run(const Config& config, int stopFd);

private:
    enum class State { kAbsent, kRunning, kDone, kRetryPending };

    struct Watch {
        std::string port;  // the name the download opens
        int board = -1;
        State state = State::kAbsent;
        bool present = false;
        // Each board plugged in is a visit of its own, counted from 0. A board tried again while
        // it stays counts once whatever its tries: failedVisit is the visit last counted as
        // failed (-1: none), taken back should a later try of that visit succeed.
        int visit = 0;
        int failedVisit = -1;
        std::chrono::steady_clock::time_point retryAt;
        std::thread worker;
    };

    Watch& Add(const std::string& port);
    Watch* Find(const DeviceEvent& event);
    void OnEvent(const DeviceEvent& event);
    void Start(Watch& watch);
    // Joins the workers that have ended and records their boards.
    void Collect();
    // Whether a board is loading or waiting to be tried again.
    bool Busy() const;
    // Records the result of a try made during the watch's visit.
    void Record(Watch& watch, const BoardResult& result, const std::string& serialNumber,
                int visit);

    const BoardRunJob& m_job;
    const IPortProblemWording& m_wording;
    BoardPorts m_ports;
    IDeviceMonitor& m_monitor;
    IBoardRunObserver& m_observer;
    CBoardReport* m_report;
    CBoardRunner m_runner;
    Config m_config;
    CUniqueFd m_wake;  // eventfd: a worker has ended

    std::map<std::string, Watch> m_watches;  // by port name
    int m_boards = 0;
    std::mutex m_mutex;
    // A board whose worker has ended, with its adapter's serial number for the record.
    struct Finished {
        std::string port;
        BoardResult result;
        std::string serialNumber;
        int visit = 0;
    };
    std::vector<Finished> m_finished;  // under m_mutex

    bool m_stopping = false;
    Tally m_tally;
};
