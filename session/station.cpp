#include "session/station.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>

#include "download/port_problem_wording.h"
#include "serial/device_monitor.h"
#include "serial/serial_port.h"
#include "session/board_report.h"
#include "session/board_run_observer.h"
#include "session/board_runner.h"
#include "session/board_session.h"

namespace {

void Drain(int fd) {
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {
    }
}

// A character device at path now: a board the hot-plug events will never announce, such as a
// pseudo-terminal, counts as plugged in when the station starts.
bool DeviceThere(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace

CStation::CStation(const BoardRunJob& job, BoardPorts ports, IDeviceMonitor& monitor,
                   const IPortProblemWording& wording, IBoardRunObserver& observer,
                   CBoardReport* report)
    : m_job(job),
      m_wording(wording),
      m_ports(std::move(ports)),
      m_monitor(monitor),
      m_observer(observer),
      m_report(report),
      m_runner(m_job, m_ports, m_wording, m_observer, report != nullptr),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CStation::~CStation() {
    for (auto& [name, watch] : m_watches) {
        if (watch.worker.joinable()) {
            watch.worker.join();
        }
    }
}

CStation::Watch& CStation::Add(const std::string& port) {
    Watch& watch = m_watches[port];
    watch.port = port;
    watch.board = m_boards++;
    m_observer.BoardAdded(watch.board, port);
    return watch;
}

CStation::Watch* CStation::Find(const DeviceEvent& event) {
    for (auto& [name, watch] : m_watches) {
        const std::string path = CSerialPort::DevicePath(name);
        if (path == event.device ||
            std::find(event.links.begin(), event.links.end(), path) != event.links.end()) {
            return &watch;
        }
    }
    if (!m_config.allUsb || !event.usb) {
        return nullptr;
    }
    // A USB adapter seen for the first time gets its own line.
    return &Add(event.device);
}

void CStation::OnEvent(const DeviceEvent& event) {
    Watch* watch = Find(event);
    if (watch == nullptr) {
        return;
    }
    if (event.action == DeviceEvent::Action::kRemoved) {
        watch->present = false;
        ++watch->visit;  // the next board on this port is another board
        if (watch->state != State::kRunning) {
            watch->state = State::kAbsent;
            m_observer.BoardAwaited(watch->board);
        }
        return;
    }
    watch->present = true;
    if (watch->state != State::kRunning && !m_stopping) {
        Start(*watch);
    }
}

void CStation::Start(Watch& watch) {
    if (watch.worker.joinable()) {
        watch.worker.join();
    }
    watch.state = State::kRunning;
    const int visit = watch.visit;
    watch.worker = m_runner.Start(
        watch.board, watch.port, std::stop_token(), [this, visit](CBoardRunner::Ended&& board) {
            {
                std::lock_guard lock(m_mutex);
                m_finished.push_back(
                    {board.port, std::move(board.result), std::move(board.serialNumber), visit});
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake.Get(), &one, sizeof one);
        });
    if (!watch.worker.joinable()) {
        // No thread for this board: its failure is recorded at once.
        Collect();
    }
}

void CStation::Collect() {
    std::vector<Finished> finished;
    {
        std::lock_guard lock(m_mutex);
        finished.swap(m_finished);
    }
    for (Finished& board : finished) {
        Watch& watch = m_watches.at(board.port);
        if (watch.worker.joinable()) {
            watch.worker.join();
        }
        Record(watch, board.result, board.serialNumber, board.visit);
    }
}

void CStation::Record(Watch& watch, const BoardResult& result, const std::string& serialNumber,
                      int visit) {
    if (result.Succeeded()) {
        ++m_tally.loaded;
        m_tally.loadedSeconds += result.seconds;
        if (watch.failedVisit == visit) {
            // A board that answered a retry at last: loaded, no longer failed.
            --m_tally.failed;
            watch.failedVisit = -1;
        }
    } else if (watch.failedVisit != visit) {
        ++m_tally.failed;
        watch.failedVisit = visit;
    }
    if (m_report != nullptr && m_tally.reportFailure.empty()) {
        std::string reason;
        const BoardRecord record = CBoardSession::Record(
            result, m_job.file, m_job.plan.Destination(), serialNumber, m_job.run);
        if (!m_report->Append(record, reason)) {
            // Boards without a record would go unaccounted for: no further board is started.
            m_tally.reportFailure = reason;
            m_stopping = true;
        }
    }
    const bool noAnswer = result.outcome.end == TransferEnd::kNoAnswer;
    if (noAnswer && m_config.retryAfter && watch.present) {
        watch.state = State::kRetryPending;
        watch.retryAt = std::chrono::steady_clock::now() + *m_config.retryAfter;
    } else if (watch.present) {
        watch.state = State::kDone;
    } else {
        // Gone while it was loaded: the line keeps the outcome no longer.
        watch.state = State::kAbsent;
        m_observer.BoardAwaited(watch.board);
    }
}

bool CStation::Busy() const {
    return std::any_of(m_watches.begin(), m_watches.end(), [](const auto& entry) {
        return entry.second.state == State::kRunning || entry.second.state == State::kRetryPending;
    });
}

CStation::Tally CStation::Run(const Config& config, int stopFd) {
    m_config = config;
    for (const std::string& port : config.ports) {
        m_observer.BoardAwaited(Add(port).board);
    }
    for (const DeviceEvent& event : m_monitor.Present()) {
        OnEvent(event);
    }
    // A named device the hot-plug events do not know (a pseudo-terminal) but that is there.
    for (auto& [name, watch] : m_watches) {
        const std::string path = CSerialPort::DevicePath(name);
        if (!watch.present && DeviceThere(path)) {
            DeviceEvent event;
            event.device = path;
            OnEvent(event);
        }
    }
    while (!m_stopping) {
        if (m_config.endWhenIdle && !Busy()) {
            m_tally.endedIdle = true;
            break;
        }
        int timeoutMs = -1;
        const auto now = std::chrono::steady_clock::now();
        for (auto& [name, watch] : m_watches) {
            if (watch.state == State::kRetryPending) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(watch.retryAt - now);
                const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count()) + 1);
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        }
        pollfd fds[3] = {
            {stopFd, POLLIN, 0}, {m_wake.Get(), POLLIN, 0}, {m_monitor.Descriptor(), POLLIN, 0}};
        if (::poll(fds, 3, timeoutMs) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            m_stopping = true;
        }
        if (fds[1].revents != 0) {
            Drain(m_wake.Get());
            Collect();
        }
        if (fds[2].revents != 0) {
            for (const DeviceEvent& event : m_monitor.Read()) {
                OnEvent(event);
            }
        }
        const auto after = std::chrono::steady_clock::now();
        for (auto& [name, watch] : m_watches) {
            if (!m_stopping && watch.state == State::kRetryPending && after >= watch.retryAt) {
                Start(watch);
            }
        }
    }
    // The downloads under way end as they would; no new one starts.
    for (auto& [name, watch] : m_watches) {
        if (watch.worker.joinable()) {
            watch.worker.join();
        }
    }
    Collect();
    return m_tally;
}
