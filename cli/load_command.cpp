#include "cli/load_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "base/console_screen.h"
#include "base/line_reader.h"
#include "base/signal_watch.h"
#include "base/thread_ends.h"
#include "base/unique_fd.h"
#include "cli/cli_port_problem_text.h"
#include "cli/console_user_interface.h"
#include "cli/monitor_console.h"
#include "cli/plan_printer.h"
#include "cli/port_list.h"
#include "cli/production_run.h"
#include "cli/reader_text_printer.h"
#include "cli/setting_sources.h"
#include "cli/standard_input_file.h"
#include "cli/station_run.h"
#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/hex_problems.h"
#include "download/image_file.h"
#include "download/outcome_table.h"
#include "download/protocol.h"
#include "serial/port_catalog.h"
#include "serial/system_serial_port.h"
#include "session/board_runner.h"
#include "session/board_session.h"
#include "session/dry_run_link.h"
#include "session/run_identity.h"
#include "settings/profile.h"

namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Copies standard input for the reader, saying so first when the terminal is what it reads (even
// with --quiet: the program would otherwise wait for the keyboard in silence). False, said, when
// it cannot be copied or holds more than any file for the image.
bool CopyStandardInput(std::optional<CStandardInputFile>& copy, CConsoleUserInterface& ui) {
    if (CConsoleScreen::IsTerminal(::fileno(stdin))) {
        ui.Note(std::string("z417-load: reading the file from standard input, the terminal; ") +
                CStandardInputFile::EndKeys() + " ends it");
    }
    copy.emplace();
    if (copy->Valid()) {
        return true;
    }
    ui.Note(copy->Error() == EFBIG
                ? "z417-load: standard input holds more than " +
                      std::to_string(CStandardInputFile::kLimit >> 20) +
                      " MiB, more than any file for a 64 KiB target; not read further"
                : std::string("z417-load: cannot read the HEX file from standard input: ") +
                      std::strerror(copy->Error()));
    return false;
}

}  // namespace

CLoadCommand::CLoadCommand(const LoadOptions& options, std::FILE* out, std::FILE* err)
    : m_options(options), m_out(out), m_err(err) {}

// The program file as the reader read it, for the plan, the texts and the records.
struct CLoadCommand::ProgramFile {
    CHexImage image;
    HexLoadResult loaded;
    // The reader's lines reach standard output when the desktop program would write them: at
    // once for a dry run, once the target has answered for a download.
    std::string readerText;
    // The records name the file by the digest of the very bytes the plan is made from: they
    // are kept as the reader reads them (with --report only), and the file is not read twice.
    std::string bytes;
};

int CLoadCommand::Run() {
    if (m_options.listPorts) {
        return CPortList::Print(m_options, m_out, m_err);
    }
    CLinkSettings settings;
    if (const std::optional<int> status = ResolveSettings(settings)) {
        return *status;
    }
    // The file is read once, before any port is opened: a file that cannot be read fails here,
    // before the target is woken up for nothing, and the plan gives the warnings and the byte
    // total for the progress bar.
    // With --json standard output is the download's record alone: the reader's lines go to
    // standard error with the rest.
    CConsoleUserInterface ui(m_options.json ? m_err : m_out, m_err,
                             CConsoleUserInterface::Choose(m_options, ::fileno(m_err)));
    const auto file = std::make_unique<ProgramFile>();
    if (const std::optional<int> status = ReadProgram(ui, *file)) {
        return *status;
    }
    const CDownloadPlan plan = CDownloadPlan::Make(file->image, settings.destination, kBlockSize);
    if (m_options.dryRun) {
        ui.WriteOutput(file->readerText);
        std::fflush(m_out);
        const int status = DryRun(settings, plan);
        if (file->loaded.HasProblems()) {
            ReportProblems(file->loaded);
            return m_options.force ? status : kFailure;
        }
        return status;
    }
    if (file->loaded.HasProblems()) {
        // A damaged program is not sent as if it were whole: refused before the port is
        // opened, unless the user asked for it.
        if (!m_options.force) {
            ui.WriteOutput(file->readerText);
            std::fflush(m_out);
        }
        ReportProblems(file->loaded);
        if (!m_options.force) {
            return kFailure;
        }
    }
    // From here on every signal that would end the program (Ctrl-C, SIGTERM, SIGHUP, Ctrl-\,
    // SIGUSR1, SIGALRM, ...) is an event of this one watcher, for the whole program and every
    // thread it starts: a download ends at its next block with its port put back and its reset
    // command ended, a station after the downloads under way.
    CSignalWatch signals(CSignalWatch::EndingSignals());
    if (CProductionRun::Wanted(m_options)) {
        return CProductionRun::Run(m_options, settings, m_reset, plan, file->bytes,
                                   file->readerText, signals, m_out, m_err);
    }
    return Download(settings, plan, ui, *file, signals);
}

std::optional<int> CLoadCommand::ResolveSettings(CLinkSettings& settings) {
    // What this system cannot do is refused before anything is read or opened.
    if (std::string why; m_options.wait && !CStationRun::Available(why)) {
        std::fprintf(m_err, "z417-load: %s\n", why.c_str());
        return CCommandLine::kUsageError;
    }
    const std::string profilePath = CProfile::DefaultPath(CLinkSettings::kDesktopAppName);
    // Option, then environment, then profile, then built-in default.
    const CProfile profile(profilePath);
    const CSettingSources sources = CSettingSources::Resolve(m_options, profile);
    if (!sources.Valid()) {
        CCommandLine::PrintUsageError(m_err, sources.Error());
        return CCommandLine::kUsageError;
    }
    settings = sources.Settings();
    m_reset = sources.Reset();
    if (const int status = CPortList::ResolvePort(settings.portName, m_err);
        status != CCommandLine::kSuccess) {
        return status;
    }
    if (m_options.verbose) {
        // The profile is named as where the defaults came from only when it was read; the
        // next line says why it was not.
        const std::string from =
            profile.ReadError() == 0 ? " (defaults from " + profilePath + ")" : std::string();
        std::fprintf(m_err, "Settings: %s, %d baud, destination %s%s\n",
                     sources.DescribePorts(settings.portName).c_str(), settings.baudRate,
                     CDownloadPlan::DestinationName(settings.destination).c_str(), from.c_str());
        DescribeSources(profile, sources);
    }
    return std::nullopt;
}

std::optional<int> CLoadCommand::ReadProgram(CConsoleUserInterface& ui, ProgramFile& file) {
    // "-" is standard input, copied into a regular file for the reader; every text names it as
    // the user did.
    std::optional<CStandardInputFile> standardInput;
    std::string loadPath = m_options.file;
    if (m_options.file == CStandardInputFile::kDisplayName) {
        if (!CopyStandardInput(standardInput, ui)) {
            return kFailure;
        }
        loadPath = standardInput->Path();
    }
    // The reader by --format, else by the file's content; --offset only places a binary.
    const CImageFile reader(loadPath, m_options.format, !standardInput);
    if (const std::string misuse = reader.OffsetMisuse(m_options.file);
        m_options.offset && !misuse.empty()) {
        CCommandLine::PrintUsageError(m_err, misuse);
        return CCommandLine::kUsageError;
    }
    if (m_options.verbose) {
        std::fprintf(m_err, "File '%s': %s\n", m_options.file.c_str(),
                     reader.Description(m_options.offset).c_str());
    }
    // Text that is no records would reach the board as its characters: only a format the user
    // gave sends it (--force is for damaged records, which this is not).
    if (const std::string text = reader.TextRefusal(m_options.file); !text.empty()) {
        std::fflush(m_out);
        std::fprintf(
            m_err, "z417-load: %s; %s; give --format bin to send its bytes as a binary\n",
            text.c_str(),
            m_options.dryRun ? "a download would refuse this file" : "the file was not sent");
        return kFailure;
    }
    const CLineReader::Tap keep = [&file](std::string_view bytes) { file.bytes.append(bytes); };
    file.loaded = reader.Load(
        file.image, m_options.offset,
        [&](std::string_view text) {
            file.readerText.append(standardInput && text == loadPath
                                       ? std::string_view(CStandardInputFile::kDisplayName)
                                       : text);
        },
        (m_options.reportPath || m_options.json) && !m_options.dryRun ? &keep : nullptr);
    if (file.loaded.opened) {
        return std::nullopt;
    }
    if (m_options.file.empty()) {
        // The reader's own answer to an empty name, as the desktop program writes it.
        ui.WriteOutput(file.readerText);
        std::fflush(m_out);
        ui.Note("z417-load: no file to send");
    } else {
        ui.ShowMessage({CHexImage::OpenFailureText(m_options.file), std::string(),
                        MessageIcon::kWarning, MessageOwner::kMainWindow});
        Explain(CHexImage::OpenFailureReason(m_options.file, file.loaded.openError));
    }
    return kFailure;
}

void CLoadCommand::ReportProblems(const HexLoadResult& loaded) {
    std::fflush(m_out);
    for (const std::string& line : CHexProblems::Lines(loaded)) {
        std::fprintf(m_err, "z417-load: problem: %s\n", line.c_str());
    }
    if (m_options.force) {
        std::fprintf(m_err, "z417-load: --force: %s what was read despite these problems\n",
                     m_options.dryRun ? "a download would send" : "sending");
    } else {
        std::fprintf(
            m_err, "z417-load: %s; give --force to send what was read anyway\n",
            m_options.dryRun ? "a download would refuse this file" : "the file was not sent");
    }
    std::fflush(m_err);
}

void CLoadCommand::DescribeSources(const CProfile& profile, const CSettingSources& sources) {
    const std::string& profilePath = profile.Path();
    const int error = profile.ReadError();
    if (error == 0) {
        std::fprintf(m_err, "Profile %s: found and read\n", profilePath.c_str());
    } else if (error == ENOENT || error == ENOTDIR) {
        std::fprintf(m_err, "Profile %s: not found; built-in defaults apply\n",
                     profilePath.c_str());
    } else {
        std::fprintf(m_err, "Profile %s: ignored, it cannot be read (%s)\n", profilePath.c_str(),
                     error == EINVAL ? "not a regular file" : std::strerror(error));
    }
    std::fprintf(m_err, "Settings from: %s\n", sources.Describe().c_str());
    std::fprintf(m_err, "Reset: %s\n", sources.DescribeReset().c_str());
}

void CLoadCommand::Explain(const std::string& reason) {
    if (!reason.empty()) {
        std::fflush(m_out);  // what came first stays first when both streams share a file
        std::fprintf(m_err, "z417-load: %s\n", reason.c_str());
    }
}

int CLoadCommand::DryRun(const CLinkSettings& settings, const CDownloadPlan& plan) {
    // The transfer itself, over a line that opens nothing and acknowledges everything.
    CDryRunLink link;
    CConsoleUserInterface silent(nullptr, m_err, CConsoleUserInterface::Progress::kNone);
    BoardSessionOptions options;
    options.port = settings.portName;
    options.baudRate = settings.baudRate;
    const BoardResult result =
        CBoardSession(link, options, CCliPortProblemText(), silent).Run([&plan] {
            return std::optional(plan);
        });
    if (!result.Succeeded()) {
        Explain(result.messages.reason);
        return kFailure;
    }
    CPlanPrinter::PrintSummary(m_err, plan, link.Written(), result.outcome, m_options.file,
                               settings.baudRate, m_options.verbose);
    CPlanPrinter::PrintWarnings(m_err, plan);
    return kSuccess;
}

void CLoadCommand::DescribeSending(const CLinkSettings& settings, const CDownloadPlan& plan) {
    const double seconds = plan.WireSeconds(settings.baudRate);
    std::fprintf(m_err,
                 "Sending '%s' through %s: %s, %d blocks, %llu bytes on the wire, "
                 "%.2f s at %d baud\n",
                 m_options.file.c_str(), CSystemSerialPort::DevicePath(settings.portName).c_str(),
                 Count(plan.Runs().size(), "run", "runs").c_str(), plan.BlockCount(),
                 static_cast<unsigned long long>(plan.WireBytes()), seconds, settings.baudRate);
}

int CLoadCommand::Download(const CLinkSettings& settings, const CDownloadPlan& plan,
                           CConsoleUserInterface& ui, const ProgramFile& file,
                           CSignalWatch& signals) {
    CPlanPrinter::PrintWarnings(m_err, plan);
    ui.SetExpectedWireBytes(plan.WireBytes());
    if (m_options.verbose) {
        DescribeSending(settings, plan);
    }
    CSystemSerialPort serial;
    const CCliPortProblemText wording;
    std::stop_source stop;
    BoardSessionOptions options;
    options.port = settings.portName;
    options.baudRate = settings.baudRate;
    options.keepOpenAfterSuccess = m_options.monitor;
    options.reset = m_reset;
    options.trace = m_options.verbose;
    options.stop = stop.get_token();
    options.configuredNote = [&serial] {
        return std::string("low-latency mode: ") +
               (serial.LowLatencyActive() ? "on" : "not available on this device");
    };
    // The session runs on a thread of its own while this one waits for it and for a signal,
    // which stops the download before its next block.
    BoardResult result;
    CReaderTextPrinter printer(m_options.json ? m_err : m_out, m_err, file.readerText);
    const int noThread = CBoardRunner::RunWatched(
        [&] {
            result = CBoardSession(serial, options, wording, ui).Run([&] {
                printer.Print(ui);
                return std::optional(plan);
            });
        },
        signals.Descriptor(), stop);
    if (noThread != 0) {
        result = CBoardSession::NotStarted(settings.portName, settings.baudRate, noThread, wording);
    }
    // The port is put back by now; the reader's lines still on their way come first.
    printer.Finish(signals);
    if (m_options.json) {
        WriteRecord(result, plan, file.bytes);
    }
    std::fflush(m_out);
    // A signal ends the program as it asked once the port and the bar are put back.
    return Conclude(settings, plan, result, serial, stop.stop_requested() ? signals.TakeAll() : 0);
}

void CLoadCommand::WriteRecord(const BoardResult& result, const CDownloadPlan& plan,
                               std::string_view fileBytes) {
    const BoardFile recorded = CProductionRun::RecordedFile(m_options.file, fileBytes);
    const std::string serialNumber =
        result.devicePath.empty() ? std::string() : CPortCatalog::SerialNumberOf(result.devicePath);
    const BoardRecord record =
        CBoardSession::Record(result, recorded, plan.Destination(), serialNumber,
                              CRunIdentity::Make(m_options.operatorName, Z417_VERSION));
    const std::string line = CBoardReport::JsonLine(record);
    std::fwrite(line.data(), 1, line.size(), m_out);  // a record's line ends with its LF
}

int CLoadCommand::Conclude(const CLinkSettings& settings, const CDownloadPlan& plan,
                           const BoardResult& result, CSystemSerialPort& serial, int signal) {
    // What the download came to is told first, unless the signal cut it short.
    const auto reraise = [&] {
        std::fflush(m_out);
        std::fflush(m_err);
        CSignalWatch::Reraise(signal);
        return kFailure;
    };
    if (signal != 0 && result.outcome.end == TransferEnd::kInterrupted) {
        // The shell shows the signal, not that the board now holds part of the program.
        if (!m_options.quiet) {
            Explain(result.messages.reason);
        }
        return reraise();
    }
    if (!result.Succeeded()) {
        Explain(result.messages.reason);
        return signal != 0 ? reraise() : kFailure;
    }
    if (!m_options.quiet) {
        std::fprintf(m_err,
                     "z417-load: sent '%s' to %s through %s at %d baud: %s, %d "
                     "blocks, %llu bytes in %.2f s\n",
                     m_options.file.c_str(),
                     CDownloadPlan::DestinationName(settings.destination).c_str(),
                     result.devicePath.c_str(), settings.baudRate,
                     Count(plan.Runs().size(), "run", "runs").c_str(), plan.BlockCount(),
                     static_cast<unsigned long long>(result.wireBytes), result.seconds);
    }
    if (signal != 0) {
        serial.Close();
        return reraise();
    }
    if (m_options.monitor) {
        return CMonitorConsole::Attend(serial, settings.baudRate, m_options, m_out, m_err);
    }
    return kSuccess;
}
