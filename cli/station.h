#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "cli/board_download.h"

class CBoardReport;
class CPortStatusDisplay;
class IDeviceMonitor;
struct DeviceEvent;

// A programming station: waits for each board's adapter to appear, downloads to it at once on
// its own thread, records it, waits for it to go, and again, until told to stop. A board that did
// not answer the sync byte is tried again when it comes back, or after a while when asked to.
class CStation {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;

    struct Config {
        // The ports to watch, as named; every USB serial adapter instead when allUsb is set.
        std::vector<std::string> ports;
        bool allUsb = false;
        std::optional<std::chrono::seconds> retryAfter;
    };

    // report may be null. The reader's text goes to out once, when the first target answers.
    CStation(const BoardJob& job, IDeviceMonitor& monitor, CPortStatusDisplay& display,
             std::FILE* out, std::FILE* err, std::string readerText, CBoardReport* report);
    ~CStation();
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    // Runs until stopFd becomes readable (or a record cannot be written), lets the downloads
    // under way end, and prints the summary. Returns 0 when no board failed and every record was
    // written, else 1.
    int Run(const Config& config, int stopFd);

private:
    enum class State { kAbsent, kRunning, kDone, kRetryPending };

    struct Watch {
        std::string port;  // the name the download opens
        int slot = -1;
        State state = State::kAbsent;
        bool present = false;
        std::chrono::steady_clock::time_point retryAt;
        std::thread worker;
    };

    Watch* Find(const DeviceEvent& event);
    void OnEvent(const DeviceEvent& event);
    void Start(Watch& watch);
    // Joins the workers that have ended and records their boards.
    void Collect();
    void Record(Watch& watch, BoardResult result);
    int Summary() const;

    const BoardJob& m_job;
    IDeviceMonitor& m_monitor;
    CPortStatusDisplay& m_display;
    std::FILE* m_out;
    std::FILE* m_err;
    std::string m_readerText;
    CBoardReport* m_report;
    Config m_config;
    std::once_flag m_readerOnce;
    CUniqueFd m_wake;  // eventfd: a worker has ended

    std::map<std::string, Watch> m_watches;  // by port name
    std::mutex m_mutex;
    std::vector<std::pair<std::string, BoardResult>> m_finished;  // port, result; under m_mutex

    bool m_stopping = false;
    std::string m_reportFailure;
    int m_loaded = 0;
    int m_failed = 0;
    double m_loadedSeconds = 0;
};
