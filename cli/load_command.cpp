#include "cli/load_command.h"

#include <unistd.h>

#include <chrono>

#include "app/profile.h"
#include "cli/console_user_interface.h"
#include "cli/download_plan.h"
#include "cli/dry_run_port.h"
#include "cli/failure_reason.h"
#include "cli/port_list.h"
#include "cli/tracing_serial_port.h"
#include "download/boot_block.h"
#include "download/download_sequence.h"
#include "download/hex_image.h"
#include "serial/serial_port.h"

namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

CLoadCommand::CLoadCommand(const LoadOptions& options, std::FILE* out, std::FILE* err)
    : m_options(options), m_out(out), m_err(err) {}

CLinkSettings CLoadCommand::ReadSettings(const LoadOptions& options,
                                         const std::string& profilePath) {
    CLinkSettings settings = CLinkSettings::Read(CProfile(profilePath));
    settings.baudRate = options.baudRate.value_or(settings.baudRate);
    settings.portName = options.port.value_or(settings.portName);
    settings.destination = options.destination.value_or(settings.destination);
    return settings;
}

int CLoadCommand::Run() {
    if (m_options.listPorts) {
        return CPortList::Print(m_out, m_err);
    }
    const std::string profilePath = CProfile::DefaultPath(CLinkSettings::kDesktopAppName);
    const CLinkSettings settings = ReadSettings(m_options, profilePath);
    if (m_options.verbose) {
        std::fprintf(m_err, "Settings: port %s, %d baud, destination %s (defaults from %s)\n",
                     settings.portName.c_str(), settings.baudRate,
                     CDownloadPlan::DestinationName(settings.destination).c_str(),
                     profilePath.c_str());
    }
    return m_options.dryRun ? DryRun(settings) : Download(settings);
}

void CLoadCommand::Explain(const std::string& reason) {
    if (!reason.empty()) {
        std::fflush(m_out);  // what came first stays first when both streams share a file
        std::fprintf(m_err, "z417-load: %s\n", reason.c_str());
    }
}

bool CLoadCommand::RunPlan(const CLinkSettings& settings, CConsoleUserInterface& ui,
                           CDryRunPort& port, CHexImage& image, CBootBlock& block) {
    // The very sequence of a download, against a port that accepts everything, so that the plan
    // shows exactly what a download sends.
    std::string path = m_options.file;
    const DownloadEnd end = CDownloadSequence(port, image, block, ui)
                                .OnDownload(settings.portName, settings.baudRate,
                                            settings.destination, path, kBlockSize);
    std::fflush(m_out);
    if (end == DownloadEnd::kSuccess) {
        return true;
    }
    if (!m_options.file.empty()) {
        Explain(CFailureReason::HexFile(m_options.file, image.LastOpenError()));
    }
    return false;
}

int CLoadCommand::DryRun(const CLinkSettings& settings) {
    CConsoleUserInterface ui(m_out, m_err, false);
    CDryRunPort port;
    CHexImage image;
    CBootBlock block;
    if (!RunPlan(settings, ui, port, image, block)) {
        return kFailure;
    }
    const CDownloadPlan plan(port, image, settings.destination);
    plan.PrintSummary(m_err, m_options.file, settings.baudRate, m_options.verbose);
    plan.PrintWarnings(m_err);
    return kSuccess;
}

int CLoadCommand::Download(const CLinkSettings& settings) {
    CHexImage image;
    CBootBlock block;

    // A silent dry run first: a file that cannot be read fails here, before the target is woken
    // up for nothing, and the plan gives the warnings and the byte total for the progress bar.
    CConsoleUserInterface planUi(nullptr, m_err, false);
    CDryRunPort planPort;
    if (!RunPlan(settings, planUi, planPort, image, block)) {
        if (m_options.file.empty()) {
            planUi.Note("z417-load: no file to send");
        }
        return kFailure;
    }
    const CDownloadPlan plan(planPort, image, settings.destination);
    plan.PrintWarnings(m_err);

    const bool progressBar = !m_options.quiet && !m_options.verbose && ::isatty(STDERR_FILENO) != 0;
    CConsoleUserInterface ui(m_out, m_err, progressBar);
    CSerialPort serial(ui);
    CTracingSerialPort::TraceSink trace;
    if (m_options.verbose) {
        trace = [&ui](const std::string& line) { ui.Note(line); };
    }
    CTracingSerialPort port(serial, trace);
    port.SetConfiguredNote([&serial] {
        return std::string("low-latency mode: ") +
               (serial.LowLatencyActive() ? "on" : "not available on this device");
    });
    ui.SetWireFigures([&port] { return port.BytesOnWire(); }, plan.WireBytes());

    const std::string devicePath = CSerialPort::DevicePath(settings.portName);
    if (m_options.verbose) {
        const double seconds = plan.WireSeconds(settings.baudRate);
        std::fprintf(m_err,
                     "Sending '%s' through %s: %s, %d blocks, %llu bytes on the wire, "
                     "%.2f s at %d baud\n",
                     m_options.file.c_str(), devicePath.c_str(),
                     Count(plan.Runs().size(), "run", "runs").c_str(), plan.BlockCount(),
                     static_cast<unsigned long long>(plan.WireBytes()), seconds, settings.baudRate);
    }

    const auto start = std::chrono::steady_clock::now();
    std::string path = m_options.file;
    const DownloadEnd end = CDownloadSequence(port, image, block, ui)
                                .OnDownload(settings.portName, settings.baudRate,
                                            settings.destination, path, kBlockSize);
    std::fflush(m_out);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string& device =
        serial.LastDevicePath().empty() ? devicePath : serial.LastDevicePath();

    switch (end) {
        case DownloadEnd::kSuccess:
            if (!m_options.quiet) {
                std::fprintf(m_err,
                             "z417-load: sent '%s' to %s through %s at %d baud: %s, %d "
                             "blocks, %llu bytes in %.2f s\n",
                             m_options.file.c_str(),
                             CDownloadPlan::DestinationName(settings.destination).c_str(),
                             device.c_str(), settings.baudRate,
                             Count(plan.Runs().size(), "run", "runs").c_str(), plan.BlockCount(),
                             static_cast<unsigned long long>(port.BytesOnWire()), seconds);
            }
            return kSuccess;
        case DownloadEnd::kOpenFailed:
            Explain(CFailureReason::PortOpen(settings.portName, device, serial.LastError()));
            break;
        case DownloadEnd::kConfigureFailed:
        case DownloadEnd::kTimeoutsFailed:
        case DownloadEnd::kSyncWriteFailed:
            Explain(CFailureReason::PortUse(device, serial.LastError(), settings.baudRate));
            break;
        case DownloadEnd::kNoAnswer:
            Explain("no reply to the sync byte on " + device + " within 100 ms.");
            break;
        case DownloadEnd::kWrongAcknowledge: {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the target answered %02X instead of 55; a baud rate other than the "
                          "target's often gives this.",
                          port.LastReply());
            Explain(text);
            break;
        }
        case DownloadEnd::kNoFile:
            Explain(CFailureReason::HexFile(m_options.file, image.LastOpenError()));
            break;
        case DownloadEnd::kBlockFailed:
            if (serial.DeviceGone()) {
                Explain(CFailureReason::PortUse(device, serial.LastError(), settings.baudRate));
                break;
            }
            Explain("the target accepted none of " + std::to_string(port.LastBlockTransmissions()) +
                    " transmissions of the " + port.LastBlock() + ".");
            break;
    }
    return kFailure;
}
