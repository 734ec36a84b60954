#include "session/multi_board_run.h"

#include <optional>
#include <stop_token>
#include <system_error>

#include "base/thread_ends.h"
#include "download/port_problem_wording.h"
#include "session/board_events.h"
#include "session/board_report.h"
#include "session/board_run_observer.h"
#include "session/board_session.h"

CMultiBoardRun::CMultiBoardRun(const BoardRunJob& job, BoardPorts ports,
                               const IPortProblemWording& wording, IBoardRunObserver& observer,
                               CBoardReport* report)
    : m_job(job),
      m_ports(std::move(ports)),
      m_wording(wording),
      m_observer(observer),
      m_report(report) {}

std::string CMultiBoardRun::SerialNumber(const std::string& port) const {
    return m_report != nullptr ? m_ports.serialNumber(port) : std::string();
}

void CMultiBoardRun::Record(const BoardResult& result, const std::string& serialNumber) {
    if (m_report == nullptr) {
        return;
    }
    std::string reason;
    const BoardRecord record = CBoardSession::Record(result, m_job.file, m_job.plan.Destination(),
                                                     serialNumber, m_job.run);
    if (!m_report->Append(record, reason)) {
        std::lock_guard lock(m_mutex);
        if (m_reportFailure.empty()) {
            m_reportFailure = reason;
        }
    }
}

void CMultiBoardRun::Run(const std::vector<std::string>& ports, int stopFd) {
    m_results.assign(ports.size(), BoardResult{});
    for (std::size_t i = 0; i < ports.size(); ++i) {
        m_observer.BoardAdded(static_cast<int>(i), ports[i]);
    }
    std::stop_source stop;
    // Each board's thread counts itself out here when it has ended.
    CThreadEnds ended;
    std::vector<std::thread> threads;
    threads.reserve(ports.size());
    std::size_t running = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const int board = static_cast<int>(i);
        const std::string& port = ports[i];
        auto body = [this, board, &port, &stop, &ended] {
            CBoardEvents events(m_observer, board);
            // The adapter's serial number is looked up before the line opens, beside the other
            // boards' downloads, so that the record costs nothing after the last block.
            const std::string serialNumber = SerialNumber(port);
            const std::unique_ptr<IByteLink> link = m_ports.makeLink(port);
            BoardSessionOptions options;
            options.port = port;
            options.baudRate = m_job.baudRate;
            options.trace = m_job.trace;
            options.reset = m_job.reset;
            options.stop = stop.get_token();
            const CDownloadPlan plan = m_job.plan;
            BoardResult result = CBoardSession(*link, options, m_wording, events).Run([&] {
                std::call_once(m_readerOnce,
                               [&] { m_observer.BoardEvent(board, ReaderText{m_job.readerText}); });
                return std::optional(plan);
            });
            Record(result, serialNumber);
            m_results[static_cast<std::size_t>(board)] = std::move(result);
            ended.Ended();
        };
        try {
            threads.push_back(m_ports.startThread(std::move(body)));
            ++running;
        } catch (const std::system_error& error) {
            // No thread for this board: its failure, and the others go on.
            m_results[i] = CBoardSession::NotStarted(ports[i], m_job.baudRate, error.code().value(),
                                                     m_wording);
            m_observer.BoardEvent(board, SessionFinished{m_results[i]});
            Record(m_results[i], SerialNumber(port));
        }
    }
    // Waits for the boards, and for a stop request, which every board takes before its next
    // block.
    std::size_t finished = 0;
    while (ended.Valid() && finished < running) {
        CThreadEnds::Woken woken;
        if (!ended.Wait(m_stopped ? -1 : stopFd, woken)) {
            break;
        }
        if (woken.stop) {
            stop.request_stop();
            m_stopped = true;
        }
        finished += static_cast<std::size_t>(woken.ended);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}
