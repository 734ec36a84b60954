#pragma once

#include <vector>

#include "serial/port_fact_source.h"

// The serial ports Windows knows: every COM port of the device manager's ports class, with what
// its driver tells (friendly name, maker, driver service, location) and, for USB adapters, the
// vendor and product numbers and the serial number from the device's instance path; then every
// port named only in the registry's map of serial lines (HARDWARE\DEVICEMAP\SERIALCOMM), such
// as one that a compatibility layer maps onto a device of its host.
class CWin32PortFacts : public IPortFactSource {
public:
    bool Ports(std::vector<SerialPortInfo>& ports) const override;
};
