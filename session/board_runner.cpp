#include "session/board_runner.h"

#include <optional>
#include <system_error>

#include "base/thread_ends.h"
#include "download/port_problem_wording.h"
#include "session/board_events.h"
#include "session/board_run_observer.h"
#include "session/board_session.h"

CBoardRunner::CBoardRunner(const BoardRunJob& job, const BoardPorts& ports,
                           const IPortProblemWording& wording, IBoardRunObserver& observer,
                           bool serialNumbers)
    : m_job(job),
      m_ports(ports),
      m_wording(wording),
      m_observer(observer),
      m_serialNumbers(serialNumbers) {}

std::string CBoardRunner::SerialNumber(const std::string& port) const {
    return m_serialNumbers ? m_ports.serialNumber(port) : std::string();
}

CBoardRunner::Ended CBoardRunner::Run(int board, const std::string& port, std::stop_token stop) {
    CBoardEvents events(m_observer, board);
    Ended ended{board, port, {}, {}};
    // The adapter's serial number is looked up before the line opens, beside the other boards'
    // downloads, so that the record costs nothing after the last block.
    ended.serialNumber = SerialNumber(port);
    const std::unique_ptr<IByteLink> link = m_ports.makeLink(port);
    BoardSessionOptions options;
    options.port = port;
    options.baudRate = m_job.baudRate;
    options.trace = m_job.trace;
    options.reset = m_job.reset;
    options.stop = std::move(stop);
    const CDownloadPlan plan = m_job.plan;
    ended.result = CBoardSession(*link, options, m_wording, events).Run([&] {
        std::call_once(m_readerOnce,
                       [&] { m_observer.BoardEvent(board, ReaderText{m_job.readerText}); });
        return std::optional(plan);
    });
    return ended;
}

std::thread CBoardRunner::Start(int board, const std::string& port, std::stop_token stop,
                                const EndedSink& ended) {
    try {
        return m_ports.startThread(
            [this, board, port, stop, ended] { ended(Run(board, port, stop)); });
    } catch (const std::system_error& error) {
        // No thread for this board: its failure, and the others go on.
        Ended notStarted{
            board, port,
            CBoardSession::NotStarted(port, m_job.baudRate, error.code().value(), m_wording),
            SerialNumber(port)};
        m_observer.BoardEvent(board, SessionFinished{notStarted.result});
        ended(std::move(notStarted));
    }
    return {};
}

void CBoardRunner::WaitForEnds(CThreadEnds& ends, std::size_t count, int stopFd,
                               std::stop_source& stop) {
    std::size_t finished = 0;
    while (ends.Valid() && finished < count) {
        CThreadEnds::Woken woken;
        if (!ends.Wait(stop.stop_requested() ? -1 : stopFd, woken)) {
            break;
        }
        if (woken.stop) {
            stop.request_stop();
        }
        finished += static_cast<std::size_t>(woken.ended);
    }
}

int CBoardRunner::RunWatched(const std::function<void()>& body, int stopFd,
                             std::stop_source& stop) {
    CThreadEnds done;
    std::thread worker;
    try {
        worker = std::thread([&] {
            body();
            done.Ended();
        });
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    WaitForEnds(done, 1, stopFd, stop);
    worker.join();
    return 0;
}
