#pragma once

#include <string>

// The parts of z417-load --help that differ between the systems: where the defaults come from,
// and whether the station (--wait, --retry-after) is there to be offered at all. One file per
// system; --help lists only what works where it runs.
class CCommandLineHelp {
public:
    // Where port, baud rate and destination come from when no option names them.
    static std::string Defaults();
    // How this system's port names lead to devices: lines of at most 80 columns, each ended by
    // a line break.
    static std::string PortNames();
    // The station's sentences; empty where there is no station.
    static std::string Station();
    // Whether --wait and --retry-after appear among the options.
    static bool ListsStation();
};
