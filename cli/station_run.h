#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"

class CBoardLines;
class CBoardReport;
class CPortStatusDisplay;
class CSignalWatch;
class IPortProblemWording;
struct BoardRunJob;

// The programming station of --wait on the console: boards downloaded as their adapters are
// plugged in, until a signal stops it. It waits for the system's hot-plug events, which are
// udev's on Linux; Windows' device-arrival notifications are not watched yet, so there it is
// not available.
class CStationRun {
public:
    // Whether this system can run a station; why not, in one line, when it cannot.
    static bool Available(std::string& why);

    // What the station says before it waits when udev's daemon is not running (its control
    // socket at controlPath missing): that plugged-in adapters will not be seen. Empty when it
    // runs.
    static std::string HotPlugNote(const std::string& controlPath);
    // Why a station of USB adapters alone ended by itself without udev's daemon (its control
    // socket at controlPath missing): no adapter plugged in could ever be seen.
    static std::string IdleEnd(const std::string& controlPath);

    // Runs the station on ports (every USB serial adapter as well with allUsb) until signals has
    // a signal, and tells its summary on err. Returns the exit status.
    static int Run(const LoadOptions& options, const std::vector<std::string>& ports, bool allUsb,
                   const BoardRunJob& job, const IPortProblemWording& wording,
                   CPortStatusDisplay& display, CBoardLines& lines, CBoardReport* report,
                   CSignalWatch& signals, std::FILE* err);
};
