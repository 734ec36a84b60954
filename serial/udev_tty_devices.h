#pragma once

#include <functional>
#include <memory>

struct udev;
struct udev_device;
struct udev_enumerate;

// The devices of udev's tty subsystem, walked the one way that the port facts and the hot-plug
// monitor share, so that both see the same devices and tell USB adapters apart the same way.
class CUdevTtyDevices {
public:
    // Releases what udev handed out.
    struct Free {
        void operator()(udev* context) const;
        void operator()(udev_enumerate* enumeration) const;
        void operator()(udev_device* device) const;
    };
    using Context = std::unique_ptr<udev, Free>;
    using Device = std::unique_ptr<udev_device, Free>;

    // A new udev context; null when udev cannot be reached.
    static Context NewContext();
    // Calls visit with each device of the tty subsystem that context knows, in udev's order.
    // False when the devices cannot be enumerated.
    static bool ForEach(udev* context, const std::function<void(udev_device*)>& visit);
    // Calls visit with each device of the tty subsystem that has a device above it, in the
    // order sysfs lists them: the same devices as ForEach gives with a parent, without udev
    // looking at the many virtual ones (a PC has some seventy virtual consoles and the like).
    // False when the devices cannot be listed.
    static bool ForEachWithHardware(udev* context, const std::function<void(udev_device*)>& visit);
    // The USB device above device, null when it hangs off none.
    static udev_device* UsbDeviceAbove(udev_device* device);
    // Whether device sits behind a USB serial adapter: udev's ID_BUS property says so, or a USB
    // device is above it.
    static bool BehindUsb(udev_device* device);
};
