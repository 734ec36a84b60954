#include "cli/board_download.h"

#include <climits>
#include <cstdlib>
#include <optional>

#include "cli/port_status_display.h"
#include "serial/port_catalog.h"
#include "serial/serial_port.h"
#include "session/tracing_serial_port.h"

namespace {

constexpr const char* kProgramName = "z417-load";

// The transfer's progress, onto the board's own line.
class CSlotProgress : public IProgressSink {
public:
    CSlotProgress(CPortStatusDisplay& display, int slot, const CTracingSerialPort& port,
                  std::uint64_t expectedBytes)
        : m_display(display), m_slot(slot), m_port(port), m_expectedBytes(expectedBytes) {}
    void ShowProgress() override { m_display.StartProgress(m_slot, m_expectedBytes); }
    void SetProgressPos(int position) override {
        m_display.SetProgress(m_slot, position, m_port.BytesOnWire());
    }
    void Refresh() override {}
    void HideProgress() override {}

private:
    CPortStatusDisplay& m_display;
    int m_slot;
    const CTracingSerialPort& m_port;
    std::uint64_t m_expectedBytes;
};

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

CBoardDownload::CBoardDownload(const BoardJob& job, CPortStatusDisplay& display,
                               std::function<void()> onAnswered)
    : m_job(job), m_display(display), m_onAnswered(std::move(onAnswered)) {}

BoardResult CBoardDownload::Run(const std::string& portName, int slot) {
    BoardResult result;
    result.port = portName;
    const bool live = m_display.Live();
    if (!live && !m_job.quiet) {
        m_display.Note({portName + ": started"});
    }
    m_display.SetState(slot, "opening");

    CSerialPort serial;
    CTracingSerialPort::TraceSink trace;
    if (m_job.verbose) {
        trace = [this, &portName](const std::string& line) {
            m_display.Note({portName + ": " + line});
        };
    }
    CTracingSerialPort port(serial, trace);
    CSlotProgress progress(m_display, slot, port, m_job.plan.WireBytes());
    const CDownloadPlan plan = m_job.plan;

    result.started = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    result.outcome = CTransfer(port, progress)
                         .Run(
                             portName, m_job.baudRate,
                             [&] {
                                 m_onAnswered();
                                 return std::optional(plan);
                             },
                             [](const TransferOutcome&) {});
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.ended = std::chrono::system_clock::now();
    result.wireBytes = port.BytesOnWire();

    char figures[96];
    std::snprintf(figures, sizeof figures, "%llu bytes in %.2f s",
                  static_cast<unsigned long long>(result.wireBytes), result.seconds);
    if (result.Succeeded()) {
        m_display.SetState(slot, std::string("done: ") + figures);
        if (!live && !m_job.quiet) {
            m_display.Note({portName + ": sent '" + m_job.file + "' to " +
                            CDownloadPlan::DestinationName(plan.Destination()) + " through " +
                            result.outcome.devicePath + " at " + std::to_string(m_job.baudRate) +
                            " baud: " + std::to_string(plan.BlockCount()) + " blocks, " + figures});
        }
        return result;
    }
    result.messages = COutcomeTable::Describe(result.outcome);
    std::string state = std::string("FAILED: ") + COutcomeTable::Name(result.outcome.end);
    if (result.messages.box) {
        const std::string& text = result.messages.box->text;
        state = "FAILED: " + text.substr(0, text.find('\n'));
    }
    m_display.SetState(slot, state);
    m_display.Note(FailureLines(portName, result.messages));
    return result;
}

std::vector<std::string> CBoardDownload::FailureLines(const std::string& port,
                                                      const OutcomeMessages& messages) {
    std::vector<std::string> lines;
    for (const auto& box : {messages.portBox, messages.box}) {
        if (!box) {
            continue;
        }
        const std::string title = box->caption.empty() ? kProgramName : box->caption;
        std::string text = title + ": " + box->text;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        std::size_t from = 0;
        for (;;) {
            const std::size_t end = text.find('\n', from);
            lines.push_back(port + ": " + text.substr(from, end - from));
            if (end == std::string::npos) {
                break;
            }
            from = end + 1;
        }
    }
    if (!messages.reason.empty()) {
        lines.push_back(port + ": " + kProgramName + ": " + messages.reason);
    }
    return lines;
}

std::string CBoardDownload::SerialNumber(const std::string& device) {
    std::vector<SerialPortInfo> ports;
    if (!CPortCatalog::List(ports)) {
        return {};
    }
    const std::string wanted = Canonical(device);
    for (const SerialPortInfo& info : ports) {
        if (Canonical(info.device) == wanted) {
            return info.serialNumber;
        }
    }
    return {};
}

BoardRecord CBoardDownload::Record(const BoardJob& job, const BoardResult& result,
                                   const std::string& serialNumber) {
    BoardRecord record;
    record.started = result.started;
    record.ended = result.ended;
    record.port = result.outcome.devicePath.empty() ? result.port : result.outcome.devicePath;
    record.serialNumber = serialNumber;
    record.file = job.file;
    record.fileSize = job.fileSize;
    record.sha256 = job.sha256;
    record.destination = CDownloadPlan::DestinationName(job.plan.Destination());
    record.baudRate = job.baudRate;
    record.outcome = COutcomeTable::Name(result.outcome.end);
    if (!result.Succeeded()) {
        record.reason = result.messages.reason;
        if (record.reason.empty() && result.messages.box) {
            record.reason = result.messages.box->text;
            while (!record.reason.empty() && record.reason.back() == '\n') {
                record.reason.pop_back();
            }
        }
    }
    record.wireBytes = result.wireBytes;
    record.seconds = result.seconds;
    return record;
}
