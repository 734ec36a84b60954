// Port names as the command line explains them on a POSIX system.
#include "cli/port_list.h"

std::string CPortList::NamingHelp() {
    return "COMn stands for /dev/ttyS(n-1); a name starting with '/' is a device path; any\n"
           "other name is looked up under /dev/.\n";
}
