#include "cli/production_run.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "base/console_screen.h"
#include "base/signal_watch.h"
#include "cli/board_lines.h"
#include "cli/cli_port_problem_text.h"
#include "cli/console_text.h"
#include "cli/console_user_interface.h"
#include "cli/plan_printer.h"
#include "cli/port_list.h"
#include "cli/port_status_display.h"
#include "cli/standard_input_file.h"
#include "cli/station_run.h"
#include "serial/port_catalog.h"
#include "serial/port_resolver.h"
#include "session/board_report.h"
#include "session/file_digest.h"
#include "session/multi_board_run.h"
#include "session/run_identity.h"

namespace {

constexpr int kFailure = CCommandLine::kFailure;

// The file's absolute path for the records, as the user's name for it leads there from here;
// empty for standard input, which has none.
std::string AbsolutePath(const std::string& name) {
    if (name == CStandardInputFile::kDisplayName) {
        return {};
    }
    // Through UTF-8 both ways: a narrow path on Windows would go through a code page and come
    // back another name.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(
        std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()), error);
    if (error) {
        return name;
    }
    const std::u8string absolute = path.lexically_normal().u8string();
    return std::string(reinterpret_cast<const char*>(absolute.data()), absolute.size());
}

}  // namespace

BoardFile CProductionRun::RecordedFile(const std::string& name, std::string_view bytes) {
    return {name, AbsolutePath(name), bytes.size(), CFileDigest::Sha256Of(bytes)};
}

bool CProductionRun::Wanted(const LoadOptions& options) {
    return options.ports.size() > 1 || options.wait || options.reportPath.has_value() ||
           (options.ports.size() == 1 && options.ports.front() == "usb");
}

std::vector<CDuplicatePorts::Port> CProductionRun::ExpandPorts(const LoadOptions& options,
                                                               const CLinkSettings& settings) {
    std::vector<CDuplicatePorts::Port> ports;
    for (const std::string& name : options.ports) {
        if (name != "usb") {
            ports.push_back({name, name});
            continue;
        }
        std::vector<SerialPortInfo> present;
        CPortCatalog::List(present);
        for (const std::string& adapter : CPortResolver::UsbAdapters(present)) {
            ports.push_back({name, adapter});
        }
    }
    if (options.ports.empty()) {
        ports.push_back({settings.portName, settings.portName});
    }
    return ports;
}

int CProductionRun::Run(const LoadOptions& options, const CLinkSettings& settings,
                        const ResetChoice& reset, const CDownloadPlan& plan,
                        std::string_view fileBytes, const std::string& readerText,
                        CSignalWatch& signals, std::FILE* out, std::FILE* err) {
    CPlanPrinter::PrintWarnings(err, plan);

    const bool allUsb =
        std::find(options.ports.begin(), options.ports.end(), "usb") != options.ports.end();
    // A station watches for adapters to come; a single run takes the ones there now.
    std::vector<CDuplicatePorts::Port> named = ExpandPorts(options, settings);
    if (options.wait) {
        named.erase(std::remove_if(named.begin(), named.end(),
                                   [](const auto& port) { return port.spelling == "usb"; }),
                    named.end());
    }
    // usb:VID:PID and serial:NUMBER become their devices, as for a single port.
    std::vector<std::string> ports;
    for (CDuplicatePorts::Port& port : named) {
        if (const int status = CPortList::ResolvePort(port.name, err);
            status != CCommandLine::kSuccess) {
            return status;
        }
        ports.push_back(port.name);
    }
    // One device named twice would be two sessions fighting for one line: refused before
    // anything is opened.
    if (const auto twice = CDuplicatePorts::Find(named)) {
        const std::string& first = named[twice->first].spelling;
        const std::string& second = named[twice->second].spelling;
        const std::string what = first == second
                                     ? "'" + first + "' is named twice"
                                     : "'" + first + "' and '" + second + "' name the same device";
        std::fprintf(err, "z417-load: %s (%s); name each board's port once\n", what.c_str(),
                     CPortResolver::DevicePath(named[twice->first].name).c_str());
        std::fprintf(err, "Try 'z417-load --help' for more information.\n");
        return CCommandLine::kUsageError;
    }
    if (ports.empty() && !options.wait) {
        std::fprintf(err, "z417-load: no USB serial adapter found\n");
        return kFailure;
    }
    BoardRunJob job{
        plan, {options.file, {}, 0, {}}, {}, readerText, settings.baudRate, options.verbose, reset};
    std::unique_ptr<CBoardReport> report;
    if (options.reportPath) {
        // The digest of the bytes the plan was made from, as the reader read them.
        std::string error;
        job.file = RecordedFile(options.file, fileBytes);
        if (job.file.sha256.empty()) {
            std::fprintf(err, "z417-load: SHA-256 is not available for the records\n");
            return kFailure;
        }
        job.run = CRunIdentity::Make(options.operatorName, Z417_VERSION);
        report = std::make_unique<CBoardReport>();
        ReportLockWait wait;
        wait.waiting = [err](const std::string& note) {
            std::fprintf(err, "z417-load: %s\n", note.c_str());
            std::fflush(err);
        };
        if (!report->Open(*options.reportPath, error, wait)) {
            std::fprintf(err, "z417-load: %s\n", error.c_str());
            return kFailure;
        }
    }

    // The port lines are redrawn where the terminal takes the cursor's escapes; elsewhere the
    // bar cannot be drawn for several ports, and lines at each tenth stand for it.
    const CConsoleUserInterface::Progress progress =
        CConsoleUserInterface::Choose(options, ::fileno(err));
    const bool live = progress == CConsoleUserInterface::Progress::kBar &&
                      CConsoleText::TakesCursorEscapes(::fileno(err));
    CPortStatusDisplay display(err, live, progress != CConsoleUserInterface::Progress::kNone);
    CBoardLines lines(display, out, job, options.quiet);
    const CCliPortProblemText wording;
    if (options.wait) {
        return CStationRun::Run(options, ports, allUsb, job, wording, display, lines, report.get(),
                                signals, err);
    }
    // One look for other programs holding the ports, for all of them at once.
    std::vector<std::string> devices;
    for (const std::string& port : ports) {
        devices.push_back(CPortResolver::DevicePath(port));
    }
    CMultiBoardRun run(job, BoardPorts::Serial(devices), wording, lines, report.get());
    run.Run(ports, signals.Descriptor());
    display.Finish();
    const int status =
        CBoardLines::RunSummary(err, run.Results(), run.ReportFailure(), options.quiet);
    if (run.Stopped()) {
        // Every board that started is recorded and the summary is out: the program ends the
        // way the signal asked.
        std::fflush(out);
        std::fflush(err);
        CSignalWatch::Reraise(signals.TakeAll());
    }
    return status;
}
