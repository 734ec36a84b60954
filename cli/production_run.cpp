#include "cli/production_run.h"

#include <unistd.h>

#include <memory>

#include "cli/board_download.h"
#include "cli/board_report.h"
#include "cli/file_digest.h"
#include "cli/multi_port_run.h"
#include "cli/plan_printer.h"
#include "cli/port_list.h"
#include "cli/port_status_display.h"
#include "serial/port_catalog.h"

namespace {

constexpr int kFailure = 1;

}  // namespace

bool CProductionRun::Wanted(const LoadOptions& options) {
    return options.ports.size() > 1 || options.wait || options.reportPath.has_value() ||
           (options.ports.size() == 1 && options.ports.front() == "usb");
}

std::vector<std::string> CProductionRun::ExpandPorts(const LoadOptions& options,
                                                     const CLinkSettings& settings) {
    std::vector<std::string> ports;
    for (const std::string& name : options.ports) {
        if (name != "usb") {
            ports.push_back(name);
            continue;
        }
        std::vector<SerialPortInfo> present;
        CPortCatalog::List(present);
        for (const SerialPortInfo& info : present) {
            if (info.kind == SerialPortInfo::Kind::kUsb) {
                ports.push_back(info.device);
            }
        }
    }
    if (options.ports.empty()) {
        ports.push_back(settings.portName);
    }
    return ports;
}

int CProductionRun::Run(const LoadOptions& options, const CLinkSettings& settings,
                        const CDownloadPlan& plan, const std::string& loadPath,
                        const std::string& readerText, std::FILE* out, std::FILE* err) {
    CPlanPrinter::PrintWarnings(err, plan);

    BoardJob job{plan, options.file, 0, {}, settings.baudRate, options.verbose, options.quiet};
    std::unique_ptr<CBoardReport> report;
    if (options.reportPath) {
        // The record names the file by its digest, so the file is read again here; a file that
        // changed since the plan was made would be caught by no one, but one that is gone is.
        std::string error;
        if (!CFileDigest::Sha256(loadPath, job.sha256, job.fileSize, error)) {
            std::fprintf(err, "z417-load: cannot read '%s' for its SHA-256: %s\n",
                         options.file.c_str(), error.c_str());
            return kFailure;
        }
        report = std::make_unique<CBoardReport>();
        if (!report->Open(*options.reportPath, error)) {
            std::fprintf(err, "z417-load: %s\n", error.c_str());
            return kFailure;
        }
    }

    std::vector<std::string> ports = ExpandPorts(options, settings);
    // usb:VID:PID and serial:NUMBER become their devices, as for a single port.
    for (std::string& port : ports) {
        if (!CPortList::ResolvePort(port, err)) {
            return CCommandLine::kUsageError;
        }
    }
    if (ports.empty()) {
        std::fprintf(err, "z417-load: no USB serial adapter found\n");
        return kFailure;
    }
    const bool live = !options.quiet && !options.verbose && ::isatty(::fileno(err)) != 0;
    CPortStatusDisplay display(err, live);
    return CMultiPortRun(job, display, out, err, readerText, report.get()).Run(ports);
}
