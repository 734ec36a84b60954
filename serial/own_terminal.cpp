#include "serial/own_terminal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// /dev/tty, which opens whatever the controlling terminal is.
constexpr unsigned kControllingTtyMajor = 5;
constexpr unsigned kControllingTtyMinor = 0;

// The controlling terminal's device number from field 7 of /proc/self/stat (0 when there is
// none). The field holds the major number in bits 8-15 and the minor in bits 0-7 and 20-31,
// which is the layout major() and minor() take apart.
dev_t ControllingTerminal() {
    std::ifstream stat("/proc/self/stat");
    std::string text;
    std::getline(stat, text);
    // The command name in field 2 may hold spaces and parentheses; the fields after it do not.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long long parent = 0;
    long long group = 0;
    long long session = 0;
    unsigned long long terminal = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal)) {
        return 0;
    }
    return static_cast<dev_t>(terminal);
}

}  // namespace

bool COwnTerminal::Is(const std::string& devicePath) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
        return false;
    }
    const dev_t controlling = ControllingTerminal();
    if (controlling != 0) {
        if (device.st_rdev == makedev(kControllingTtyMajor, kControllingTtyMinor) ||
            (major(device.st_rdev) == major(controlling) &&
             minor(device.st_rdev) == minor(controlling))) {
            return true;
        }
    }
    // Only streams that are terminals count: a stream on /dev/null says nothing about a port.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::isatty(fd) == 0) {
            continue;
        }
        struct stat stream {};
        if (::fstat(fd, &stream) == 0 && S_ISCHR(stream.st_mode) &&
            stream.st_rdev == device.st_rdev) {
            return true;
        }
    }
    return false;
}
