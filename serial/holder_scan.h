#pragma once

#include <string>
#include <vector>

#include "serial/device_holders.h"

// The look for other processes that hold a device open, run beside the port's own work: the
// port starts it when it has opened the device and asks for its answer before the first byte
// or modem-line change goes out, so that the look costs a download no time of its own. Tests
// put a scripted scan in its place to see when the answer is asked for.
class IHolderScan {
public:
    virtual ~IHolderScan() = default;

    // Starts looking for processes other than this one that hold devicePath open; returns at
    // once. A look still running is waited for first.
    virtual void Start(const std::string& devicePath) = 0;
    // Whether the look has finished (or none was started): Answer would not wait.
    virtual bool Ready() const = 0;
    // Waits for the look that Start began and gives what it found: at least the first holder,
    // none when nothing holds the device. Empty when no look was started.
    virtual std::vector<CDeviceHolders::Holder> Answer() = 0;
};
