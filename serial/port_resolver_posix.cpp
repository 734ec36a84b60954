// Port names as a POSIX system reaches them: under /dev/, the COM names of the built-in ports
// as the kernel numbers them.
#include "serial/port_resolver.h"

std::string CPortResolver::DevicePath(const std::string& portName) {
    if (!portName.empty() && portName.front() == '/') {
        return portName;
    }
    if (const std::optional<long> number = ComNumber(portName)) {
        return "/dev/ttyS" + std::to_string(*number - 1);
    }
    return "/dev/" + portName;
}
