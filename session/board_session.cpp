#include "session/board_session.h"

#include <chrono>
#include <optional>
#include <thread>

#include "download/download_plan.h"
#include "download/outcome_table.h"
#include "download/port_problem_wording.h"
#include "session/session_observer.h"
#include "session/tracing_serial_port.h"

namespace {

// What the transfer tells, as the session's events and prompts: the bar with the bytes on the
// wire so far, the port's own box while the port still holds the device, and the download's box
// while the bar is still up. The failure's messages are worded here, once, for the prompt and
// the result alike.
class CTransferEvents : public ITransferObserver {
public:
    CTransferEvents(ISessionObserver& observer, const CTracingSerialPort& port,
                    const IPortProblemWording& wording)
        : m_observer(observer), m_port(port), m_wording(wording) {}

    void ShowProgress() override { m_observer.Notify(ProgressShown{}); }
    void MoveProgress(int position, bool stepDone) override {
        m_observer.Notify(ProgressMoved{position, m_port.BytesOnWire(), stepDone});
    }
    void HideProgress() override { m_observer.Notify(ProgressHidden{}); }
    void PortFailed(const LinkStatus& status) override {
        if (const auto box = COutcomeTable::PortBox(status.failure)) {
            m_observer.Ask({SessionPrompt::Kind::kPortBox, *box,
                            status.problem ? m_wording.Reason(*status.problem) : std::string(),
                            status.problem});
        }
    }
    void DownloadFailed(const TransferOutcome& outcome) override {
        m_messages = COutcomeTable::Describe(outcome, m_wording);
        if (m_messages->box) {
            m_observer.Ask({SessionPrompt::Kind::kFailureBox, *m_messages->box, m_messages->reason,
                            outcome.link.problem});
        }
    }

    // The messages of the download's ending: those its box was shown with, or, for an ending
    // without one (a stop), worded now. Empty on success.
    OutcomeMessages Messages(const TransferOutcome& outcome) const {
        if (outcome.Succeeded()) {
            return {};
        }
        return m_messages ? *m_messages : COutcomeTable::Describe(outcome, m_wording);
    }

private:
    ISessionObserver& m_observer;
    const CTracingSerialPort& m_port;
    const IPortProblemWording& m_wording;
    std::optional<OutcomeMessages> m_messages;
};

}  // namespace

CBoardSession::CBoardSession(IByteLink& link, BoardSessionOptions options,
                             const IPortProblemWording& wording, ISessionObserver& observer)
    : m_link(link), m_options(std::move(options)), m_wording(wording), m_observer(observer) {}

BoardResult CBoardSession::Run(const PlanSource& planSource) {
    BoardResult result;
    result.port = m_options.port;
    result.baudRate = m_options.baudRate;
    m_observer.Notify(SessionStarted{m_options.port});

    CTracingSerialPort::TraceSink trace;
    if (m_options.trace) {
        trace = [this](const std::string& line) { m_observer.Notify(TraceLine{line}); };
    }
    CTracingSerialPort port(m_link, trace);
    if (m_options.configuredNote) {
        port.SetConfiguredNote(m_options.configuredNote);
    }
    CTransferEvents events(m_observer, port, m_wording);
    CTransfer transfer(port, events);
    transfer.KeepOpenAfterSuccess(m_options.keepOpenAfterSuccess);
    transfer.SetStopToken(m_options.stop);
    transfer.SetReset(m_options.reset);
    if (m_options.trace) {
        // The trace tells the reset command beside the line's calls, with how it ended.
        transfer.SetResetTools(
            [this](const std::string& command, std::chrono::milliseconds timeout,
                   std::stop_token stop) {
                m_observer.Notify(TraceLine{"reset command: " + command});
                const ShellCommandEnd end = CShellCommand::Run(command, timeout, std::move(stop));
                m_observer.Notify(
                    TraceLine{"reset command " + CShellCommand::Describe(end, timeout)});
                return end;
            },
            [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); });
    }

    result.started = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    result.outcome = transfer.Run(m_options.port, m_options.baudRate, planSource);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.ended = std::chrono::system_clock::now();
    result.devicePath =
        result.outcome.devicePath.empty() ? m_options.port : result.outcome.devicePath;
    result.wireBytes = port.BytesOnWire();
    result.transmissions = result.outcome.blockTransmissions;
    result.messages = events.Messages(result.outcome);
    m_observer.Notify(SessionFinished{result});
    return result;
}

BoardResult CBoardSession::NotStarted(const std::string& port, std::int32_t baudRate, int error,
                                      const IPortProblemWording& wording) {
    BoardResult result;
    result.port = port;
    result.devicePath = port;
    result.baudRate = baudRate;
    result.outcome.end = TransferEnd::kNotStarted;
    result.outcome.link.error = error;
    result.messages = COutcomeTable::Describe(result.outcome, wording);
    result.started = std::chrono::system_clock::now();
    result.ended = result.started;
    return result;
}

BoardRecord CBoardSession::Record(const BoardResult& result, const BoardFile& file,
                                  std::int32_t destination, const std::string& serialNumber,
                                  const ReportRun& run) {
    BoardRecord record;
    record.run = run;
    record.started = result.started;
    record.ended = result.ended;
    record.port = result.devicePath;
    record.serialNumber = serialNumber;
    record.file = file.name;
    record.filePath = file.path;
    record.fileSize = file.size;
    record.sha256 = file.sha256;
    record.destination = CDownloadPlan::DestinationName(destination);
    record.baudRate = result.baudRate;
    record.outcome = COutcomeTable::Name(result.outcome.end);
    if (!result.Succeeded()) {
        // The reason line, or the box's text where the ending has no reason of its own.
        record.reason = result.messages.reason;
        if (record.reason.empty() && result.messages.box) {
            record.reason = result.messages.box->text;
            while (!record.reason.empty() && record.reason.back() == '\n') {
                record.reason.pop_back();
            }
        }
    }
    record.transmissions = result.transmissions;
    record.wireBytes = result.wireBytes;
    record.seconds = result.seconds;
    record.reset = result.outcome.reset.Describe();
    return record;
}
