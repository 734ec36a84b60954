// The station on udev's hot-plug events.
#include "cli/station_run.h"

#include <algorithm>
#include <chrono>

#include "base/signal_watch.h"
#include "cli/board_lines.h"
#include "cli/port_status_display.h"
#include "serial/udev_device_monitor.h"
#include "session/board_ports.h"
#include "session/station.h"

bool CStationRun::Available(std::string&) {
    return true;
}

std::string CStationRun::IdleEnd(const std::string& controlPath) {
    return "z417-load: udev's daemon is not running (no " + controlPath +
           "): no USB serial adapter plugged in can be seen, so the station ends; start the "
           "daemon, or name the boards' ports";
}

std::string CStationRun::HotPlugNote(const std::string& controlPath) {
    if (CUdevDeviceMonitor::DaemonRunning(controlPath)) {
        return {};
    }
    return "z417-load: udev's daemon is not running (no " + controlPath +
           "): boards plugged in will not be seen; only the named ports that are there now are "
           "loaded";
}

int CStationRun::Run(const LoadOptions& options, const std::vector<std::string>& ports, bool allUsb,
                     const BoardRunJob& job, const IPortProblemWording& wording,
                     CPortStatusDisplay& display, CBoardLines& lines, CBoardReport* report,
                     CSignalWatch& signals, std::FILE* err) {
    CUdevDeviceMonitor monitor;
    std::string reason;
    if (!monitor.Start(reason)) {
        std::fprintf(err, "z417-load: %s\n", reason.c_str());
        return CCommandLine::kFailure;
    }
    CStation::Config config{ports, allUsb, std::nullopt};
    if (options.retryAfterSeconds) {
        // Whole milliseconds, at least one: the station's clock counts no finer.
        config.retryAfter =
            std::max(std::chrono::milliseconds(1),
                     std::chrono::ceil<std::chrono::milliseconds>(
                         std::chrono::duration<double>(*options.retryAfterSeconds)));
    }
    // A station that waits for USB adapters alone sees none arrive without udev's daemon: once
    // the adapters there now are loaded, nothing can ever come, and it ends.
    const bool unseen = !CUdevDeviceMonitor::DaemonRunning(CUdevDeviceMonitor::kDaemonControl);
    config.endWhenIdle = unseen && allUsb && ports.empty();
    // Said even with --quiet: a station that sees no board would otherwise wait in silence.
    if (const std::string note = HotPlugNote(CUdevDeviceMonitor::kDaemonControl);
        !note.empty() && !config.endWhenIdle) {
        display.Note({note});
    }
    if (!options.quiet && !config.endWhenIdle) {
        display.Note({"z417-load: waiting for boards; Ctrl-C stops after the downloads under way"});
    }
    const CStation::Tally tally =
        CStation(job, BoardPorts::Serial(), monitor, wording, lines, report)
            .Run(config, signals.Descriptor());
    // The stop request is taken here, so that it does not end the program after all once the
    // signals are let through again.
    signals.TakeAll();
    display.Finish();
    const int status = CBoardLines::StationSummary(err, tally);
    if (tally.endedIdle) {
        std::fprintf(err, "%s\n", IdleEnd(CUdevDeviceMonitor::kDaemonControl).c_str());
        return CCommandLine::kFailure;
    }
    return status;
}
