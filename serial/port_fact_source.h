#pragma once

#include <vector>

#include "serial/port_catalog.h"

// Where the facts about the machine's serial ports come from. CUdevPortFacts asks the system;
// the tests give a fixed list in its place, since no adapter is plugged in where they run.
class IPortFactSource {
public:
    virtual ~IPortFactSource() = default;

    // Every serial device the system knows, as it knows it: stubs with no UART behind them
    // included, no COM aliases, in no particular order. False when the system cannot be asked.
    virtual bool Ports(std::vector<SerialPortInfo>& ports) const = 0;
};
