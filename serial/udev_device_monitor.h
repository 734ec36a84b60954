#pragma once

#include <string>
#include <vector>

#include "serial/device_monitor.h"

struct udev;
struct udev_monitor;
struct udev_device;

// The hot-plug events of the tty subsystem from udev's monitor: the station sleeps in poll() on
// its socket until a device comes or goes, instead of looking at /dev over and over.
class CUdevDeviceMonitor : public IDeviceMonitor {
public:
    CUdevDeviceMonitor() = default;
    ~CUdevDeviceMonitor() override;
    CUdevDeviceMonitor(const CUdevDeviceMonitor&) = delete;
    CUdevDeviceMonitor& operator=(const CUdevDeviceMonitor&) = delete;

    // Where udev's daemon listens while it runs.
    static constexpr const char* kDaemonControl = "/run/udev/control";

    // Starts listening; false with the reason when udev cannot be reached.
    bool Start(std::string& reason);
    // Whether udev's daemon runs, as its control socket at controlPath shows. Without it the
    // kernel's devices come and go unannounced: the monitor hears of none.
    static bool DaemonRunning(const std::string& controlPath = kDaemonControl);

    int Descriptor() const override;
    std::vector<DeviceEvent> Present() override;
    std::vector<DeviceEvent> Read() override;

private:
    static DeviceEvent EventFor(udev_device* device, DeviceEvent::Action action);

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};
