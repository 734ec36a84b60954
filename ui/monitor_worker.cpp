#include "ui/monitor_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "serial/serial_port.h"
#include "session/monitor.h"
#include "ui/window_port_problem_text.h"

namespace {

// A pipe with each end owned; nonBlockingRead and nonBlockingWrite make that end never wait.
bool MakePipe(CUniqueFd& read, CUniqueFd& write, bool nonBlockingRead, bool nonBlockingWrite) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    read = CUniqueFd(ends[0]);
    write = CUniqueFd(ends[1]);
    auto noWait = [](int fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    };
    return (!nonBlockingRead || noWait(ends[0])) && (!nonBlockingWrite || noWait(ends[1]));
}

std::string RateRefused(const CSerialPort& port, std::int32_t rate, const LinkStatus& status) {
    const std::string reason = status.problem ? CWindowPortProblemText().Reason(*status.problem)
                                              : std::strerror(status.error);
    return port.DevicePath() + " cannot be set to " + std::to_string(rate) +
           " baud for the monitor: " + reason;
}

}  // namespace

CMonitorWorker::CMonitorWorker(QObject* parent) : QObject(parent) {}

CMonitorWorker::~CMonitorWorker() {
    Leave();
}

void CMonitorWorker::Attend(CSerialPort& port, std::int32_t downloadBaud, std::int32_t rate) {
    if (Watching()) {
        return;
    }
    m_request = kNone;
    m_dropped = 0;
    m_endReason.clear();
    if (!MakePipe(m_inputRead, m_inputWrite, false, true) ||
        !MakePipe(m_shownRead, m_shownWrite, true, false) ||
        !MakePipe(m_stopRead, m_stopWrite, true, true)) {
        const int error = errno;
        port.Close();
        ClosePipes();
        emit Ended(QStringLiteral("The monitor cannot start: ") +
                   QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    m_shownNotifier = new QSocketNotifier(m_shownRead.Get(), QSocketNotifier::Read, this);
    connect(m_shownNotifier, &QSocketNotifier::activated, this, &CMonitorWorker::TakeShown);
    const int generation = ++m_generation;
    m_thread = std::thread([this, &port, downloadBaud, rate, generation] {
        m_endReason = Watch(port, downloadBaud, rate);
        // An ending of its own reaches the window through its loop; a Leave may come first.
        m_gui.Post([this, generation] {
            if (generation == m_generation) {
                Finish();
            }
        });
    });
}

std::string CMonitorWorker::Watch(CSerialPort& port, std::int32_t downloadBaud, std::int32_t rate) {
    if (rate != downloadBaud) {
        const LinkStatus set =
            port.Configure(port.LineInForce().AtRate(static_cast<std::uint32_t>(rate)));
        if (!set.Ok()) {
            const std::string why = RateRefused(port, rate, set);
            port.Close();
            return why;
        }
    }
    const QString device = QString::fromLocal8Bit(port.DevicePath().c_str());
    m_gui.Post([this, device, rate] { emit Started(device, rate); });

    // Every byte typed goes to the board: the window has no end key, its buttons end it.
    CMonitor monitor(port.Descriptor(), m_inputRead.Get(), m_shownWrite.Get(), m_stopRead.Get(),
                     MonitorSettings{});
    std::string why;
    for (;;) {
        const MonitorEnd end = monitor.Run(false);
        if (end.kind != MonitorEnd::Kind::kStopped) {
            if (end.kind == MonitorEnd::Kind::kOutputFailed) {
                why = std::string("the window could not take the board's bytes: ") +
                      std::strerror(end.error);
            } else {
                why = end.report;
            }
            if (end.unsent > 0) {
                why += "; " + std::to_string(end.unsent) +
                       " typed bytes were not sent: the line did not take them";
            }
            break;
        }
        char drained[64];
        while (::read(m_stopRead.Get(), drained, sizeof drained) > 0) {
        }
        const int request = m_request.exchange(kNone);
        if ((request & kLeave) != 0) {
            break;
        }
        if ((request & kRate) != 0) {
            const std::int32_t newRate = m_newRate.load();
            const LinkStatus set =
                port.Configure(port.LineInForce().AtRate(static_cast<std::uint32_t>(newRate)));
            if (!set.Ok()) {
                why = RateRefused(port, newRate, set);
                break;
            }
            m_gui.Post([this, newRate] { emit RateChanged(newRate); });
        }
    }
    port.Close();
    return why;
}

void CMonitorWorker::Send(const std::string& bytes) {
    if (!Watching() || bytes.empty()) {
        return;
    }
    const ssize_t written = ::write(m_inputWrite.Get(), bytes.data(), bytes.size());
    const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
    m_dropped += bytes.size() - taken;
}

void CMonitorWorker::ChangeRate(std::int32_t rate) {
    if (!Watching()) {
        return;
    }
    m_newRate = rate;
    Wake(kRate);
}

void CMonitorWorker::Wake(Request request) {
    m_request.fetch_or(request);
    const char byte = 1;
    // A full pipe already holds a wake-up: the request is seen all the same.
    [[maybe_unused]] const ssize_t written = ::write(m_stopWrite.Get(), &byte, 1);
}

void CMonitorWorker::Leave() {
    if (!Watching()) {
        return;
    }
    Wake(kLeave);
    Finish();
}

void CMonitorWorker::ClosePipes() {
    for (CUniqueFd* end :
         {&m_inputRead, &m_inputWrite, &m_shownRead, &m_shownWrite, &m_stopRead, &m_stopWrite}) {
        *end = CUniqueFd();
    }
}

bool CMonitorWorker::TakeShown() {
    char buffer[4096];
    std::string shown;
    // At most kTakeLimit at a time: an engine that refills the pipe as fast as it is read must
    // not keep the window's loop here; the notifier comes again for the rest.
    while (shown.size() < kTakeLimit) {
        const ssize_t got = ::read(m_shownRead.Get(), buffer, sizeof buffer);
        if (got > 0) {
            shown.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    if (!shown.empty()) {
        emit Shown(shown);
    }
    return shown.size() >= kTakeLimit;
}

void CMonitorWorker::Finish() {
    if (!m_thread.joinable()) {
        return;
    }
    m_thread.join();
    ++m_generation;  // an ending already on its way finds nothing to do
    while (TakeShown()) {
        // what the engine showed before it ended, all of it
    }
    delete m_shownNotifier;
    m_shownNotifier = nullptr;
    ClosePipes();
    std::string why = m_endReason;
    if (m_dropped > 0) {
        why += (why.empty() ? "" : "; ") + std::to_string(m_dropped) +
               " typed bytes were not sent: the way to the line was full";
    }
    emit Ended(QString::fromStdString(why));
}
