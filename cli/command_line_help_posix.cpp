// z417-load --help on a POSIX system: the profile is the desktop program's, shared with it, and
// the station follows udev's hot-plug events.
#include "cli/command_line_help.h"

std::string CCommandLineHelp::Defaults() {
    return "Port, baud rate and destination default to the desktop program's settings\n"
           "(z417-loader.INI, section [Port]), else COM1, 9600 and sram.\n";
}

std::string CCommandLineHelp::PortNames() {
    return "COMn stands for /dev/ttyS(n-1); a name starting with '/' is a device path; any\n"
           "other name is looked up under /dev/.\n";
}

std::string CCommandLineHelp::Station() {
    return "--wait downloads to each board as its adapter appears, waits for it\n"
           "to go, and again, until Ctrl-C, which ends after the downloads under way.\n";
}

bool CCommandLineHelp::ListsStation() {
    return true;
}
