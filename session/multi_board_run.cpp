#include "session/multi_board_run.h"

#include <stop_token>

#include "base/thread_ends.h"
#include "download/port_problem_wording.h"
#include "session/board_report.h"
#include "session/board_run_observer.h"
#include "session/board_runner.h"
#include "session/board_session.h"

CMultiBoardRun::CMultiBoardRun(const BoardRunJob& job, BoardPorts ports,
                               const IPortProblemWording& wording, IBoardRunObserver& observer,
                               CBoardReport* report)
    : m_job(job),
      m_ports(std::move(ports)),
      m_wording(wording),
      m_observer(observer),
      m_report(report) {}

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
    CBoardRunner runner(m_job, m_ports, m_wording, m_observer, m_report != nullptr);
    // Each board counts itself out here when it has ended, on its thread or, when it had none,
    // here.
    CThreadEnds ended;
    const CBoardRunner::EndedSink record = [this, &ended](CBoardRunner::Ended&& board) {
        Record(board.result, board.serialNumber);
        m_results[static_cast<std::size_t>(board.board)] = std::move(board.result);
        ended.Ended();
    };
    std::vector<std::thread> threads;
    threads.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        threads.push_back(runner.Start(static_cast<int>(i), ports[i], m_stop.get_token(), record));
    }
    // Waits for the boards, and for a stop request, which every board takes before its next
    // block.
    CBoardRunner::WaitForEnds(ended, ports.size(), stopFd, m_stop);
    for (std::thread& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}
