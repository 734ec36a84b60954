#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

// Other processes that have a device open, as /proc shows them. Programs that simply keep a
// serial device open (a terminal program, a modem service) take no lock that an open would
// meet, yet they read the replies meant for the loader; this finds them before the open.
// The far end of a pseudo-terminal (a process that also holds its master, such as the
// simulated board) is the other side of the line, not a competitor, and is left out.
// Processes of other users are visible only with the privilege to read their /proc entries:
// what cannot be seen is not reported.
class CDeviceHolders {
public:
    struct Holder {
        pid_t pid = 0;
        std::string name;  // the process's command name
    };

    // How far a look goes: every holder, or only until one is found.
    enum class Extent { kAll, kFirst };

    // The processes other than this one that hold devicePath open, in /proc order (with kFirst
    // at most one: whichever is found first); none when the device does not exist. The
    // processes are shared out over a few threads.
    static std::vector<Holder> Find(const std::string& devicePath, Extent extent = Extent::kAll);
    // The same for several devices in one look through /proc, which costs about what the look
    // for one does: the holders of each device, in the order the devices are given.
    static std::vector<std::vector<Holder>> FindEach(const std::vector<std::string>& devicePaths,
                                                     Extent extent = Extent::kAll);

    // Whether a device number belongs to a terminal driver, as /proc/tty/drivers lists them
    // (serial ports, USB adapters, pseudo-terminals). Other devices, such as /dev/null, are
    // shared by design and have no single holder. True when the list cannot be read.
    static bool IsTerminalDevice(dev_t device);

    // The index of the pseudo-terminal that a device number names (n for /dev/pts/n), or -1
    // when it names no pseudo-terminal's device end.
    static int PseudoTerminalIndex(dev_t device);
};
