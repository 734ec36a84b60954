#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/byte_link.h"

// Where the boards of a run come from: a line for each port, the serial number of the adapter
// behind a device (for the record), and how a board's thread is started. Serial() gives the
// machine's serial ports, udev's facts and std::thread; the tests give boards in the same
// process, and a thread that cannot start.
struct BoardPorts {
    using LinkMaker = std::function<std::unique_ptr<IByteLink>(const std::string& port)>;
    // The USB serial number of the adapter behind a port as the run names it; empty when none.
    using SerialNumberOf = std::function<std::string(const std::string& port)>;
    // Starts body on a thread of its own; throws std::system_error when no thread can be made.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    LinkMaker makeLink;
    SerialNumberOf serialNumber;
    ThreadStarter startThread;

    // devices: the devices a run of several boards is about to open, which one look for other
    // programs holding them covers at once; none for a station, whose boards come at any time.
    // Each board's look for other holders is one request to the run's one look.
    static BoardPorts Serial(const std::vector<std::string>& devices = {});
};
