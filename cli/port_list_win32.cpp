// Port names as the command line explains them on Windows.
#include "cli/port_list.h"

std::string CPortList::NamingHelp() {
    return "COMn is the port of that name (COM10 and above too); \\\\.\\NAME and //./NAME are\n"
           "device names as they stand; any other name is a device name (CNCA0).\n";
}
