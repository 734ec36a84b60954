#pragma once

#include <string>
#include <vector>

// A serial device that came or went.
struct DeviceEvent {
    enum class Action { kAdded, kRemoved };

    Action action = Action::kAdded;
    std::string device;              // the device node, "/dev/ttyUSB0"
    std::vector<std::string> links;  // its other names, "/dev/serial/by-id/..."
    bool usb = false;                // behind a USB serial adapter
};

// Tells the station when serial devices appear and disappear. The system's hot-plug events come
// through udev; the tests put a fake in its place that they drive by hand.
class IDeviceMonitor {
public:
    virtual ~IDeviceMonitor() = default;
    // A descriptor that becomes readable when Read() has events; the station polls it.
    virtual int Descriptor() const = 0;
    // The serial devices there now, each as an added event.
    virtual std::vector<DeviceEvent> Present() = 0;
    // The events that have come since the last call; none when nothing is waiting.
    virtual std::vector<DeviceEvent> Read() = 0;
};
