// z417-load --help on Windows: the profile is the command line's own, in the user's application
// data, and there is no station yet (--wait says so when it is given).
#include "cli/command_line_help.h"

std::string CCommandLineHelp::Defaults() {
    return "Port, baud rate and destination default to the profile\n"
           "%APPDATA%\\z417-loader.INI (section [Port]), else COM1, 9600 and sram.\n";
}

std::string CCommandLineHelp::PortNames() {
    return "COMn is the port of that name (COM10 and above too); \\\\.\\NAME and //./NAME are\n"
           "device names as they stand; any other name is a device name (CNCA0).\n";
}

std::string CCommandLineHelp::Station() {
    return {};
}

bool CCommandLineHelp::ListsStation() {
    return false;
}
