#include "cli/station.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>

#include "session/board_report.h"
#include "serial/device_monitor.h"
#include "cli/port_status_display.h"
#include "serial/serial_port.h"

namespace {

constexpr const char* kWaitingText = "waiting for a board";

void Drain(int fd) {
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {
    }
}

}  // namespace

CStation::CStation(const BoardJob& job, IDeviceMonitor& monitor, CPortStatusDisplay& display,
                   std::FILE* out, std::FILE* err, std::string readerText, CBoardReport* report)
    : m_job(job),
      m_monitor(monitor),
      m_display(display),
      m_out(out),
      m_err(err),
      m_readerText(std::move(readerText)),
      m_report(report),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CStation::~CStation() {
    for (auto& [name, watch] : m_watches) {
        if (watch.worker.joinable()) {
            watch.worker.join();
        }
    }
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
    Watch& watch = m_watches[event.device];
    watch.port = event.device;
    watch.slot = m_display.AddSlot(event.device);
    return &watch;
}

void CStation::OnEvent(const DeviceEvent& event) {
    Watch* watch = Find(event);
    if (watch == nullptr) {
        return;
    }
    if (event.action == DeviceEvent::Action::kRemoved) {
        watch->present = false;
        if (watch->state != State::kRunning) {
            watch->state = State::kAbsent;
            m_display.SetState(watch->slot, kWaitingText);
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
    const std::string port = watch.port;
    const int slot = watch.slot;
    watch.worker = std::thread([this, port, slot] {
        CBoardDownload board(m_job, m_display, [this] {
            std::call_once(m_readerOnce, [this] { m_display.WriteOutput(m_out, m_readerText); });
        });
        BoardResult result = board.Run(port, slot);
        {
            std::lock_guard lock(m_mutex);
            m_finished.emplace_back(port, std::move(result));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake.Get(), &one, sizeof one);
    });
}

void CStation::Collect() {
    std::vector<std::pair<std::string, BoardResult>> finished;
    {
        std::lock_guard lock(m_mutex);
        finished.swap(m_finished);
    }
    for (auto& [port, result] : finished) {
        Watch& watch = m_watches.at(port);
        if (watch.worker.joinable()) {
            watch.worker.join();
        }
        Record(watch, std::move(result));
    }
}

void CStation::Record(Watch& watch, BoardResult result) {
    if (result.Succeeded()) {
        ++m_loaded;
        m_loadedSeconds += result.seconds;
    } else {
        ++m_failed;
    }
    if (m_report != nullptr && m_reportFailure.empty()) {
        std::string reason;
        const BoardRecord record = CBoardDownload::Record(
            m_job, result, CBoardDownload::SerialNumber(result.outcome.devicePath));
        if (!m_report->Append(record, reason)) {
            // Boards without a record would go unaccounted for: no further board is started.
            m_reportFailure = reason;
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
        watch.state = State::kAbsent;
    }
    if (!m_display.Live()) {
        return;
    }
    // The line keeps the outcome until the board goes; then it waits for the next one.
    if (watch.state == State::kAbsent) {
        m_display.SetState(watch.slot, kWaitingText);
    }
}

int CStation::Run(const Config& config, int stopFd) {
    m_config = config;
    for (const std::string& port : config.ports) {
        Watch& watch = m_watches[port];
        watch.port = port;
        watch.slot = m_display.AddSlot(port);
        m_display.SetState(watch.slot, kWaitingText);
    }
    if (!m_job.quiet) {
        m_display.Note(
            {"z417-load: waiting for boards; Ctrl-C stops after the downloads under way"});
    }
    for (const DeviceEvent& event : m_monitor.Present()) {
        OnEvent(event);
    }
    while (!m_stopping) {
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
    m_display.Finish();
    return Summary();
}

int CStation::Summary() const {
    std::fprintf(m_err, "z417-load: station stopped: %d boards loaded, %d failed", m_loaded,
                 m_failed);
    if (m_loaded > 0) {
        std::fprintf(m_err, ", %.2f s per board loaded", m_loadedSeconds / m_loaded);
    }
    std::fputc('\n', m_err);
    if (!m_reportFailure.empty()) {
        std::fprintf(m_err, "z417-load: %s; no further board was started\n",
                     m_reportFailure.c_str());
    }
    std::fflush(m_err);
    return m_failed == 0 && m_reportFailure.empty() ? kSuccess : kFailure;
}
