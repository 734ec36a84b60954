#pragma once

#include <sys/types.h>

#include <string>

#include "serial/port_fact_source.h"

// The serial ports that udev knows: every device of the "tty" subsystem with a device node and
// hardware behind it. USB facts come from the USB device above the port, the UART type from the
// serial core's "type" attribute, so that no port is opened to find out what it is.
class CUdevPortFacts : public IPortFactSource {
public:
    bool Ports(std::vector<SerialPortInfo>& ports) const override;

    // The serial number of the USB device above the character device with number device, found
    // through that device alone; empty when udev does not know it or no USB device is above.
    static std::string SerialNumberOf(dev_t device);
};
