#include "serial/udev_device_monitor.h"

#include <libudev.h>
#include <sys/stat.h>

#include <cstring>

#include "serial/udev_tty_devices.h"

CUdevDeviceMonitor::~CUdevDeviceMonitor() {
    if (m_monitor != nullptr) {
        udev_monitor_unref(m_monitor);
    }
    if (m_udev != nullptr) {
        udev_unref(m_udev);
    }
}

bool CUdevDeviceMonitor::Start(std::string& reason) {
    m_udev = udev_new();
    if (m_udev == nullptr) {
        reason = "udev is not available";
        return false;
    }
    // Events after udev has set the device up (permissions, links), not the kernel's raw ones.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        reason = "cannot listen to udev's device events";
        return false;
    }
    return true;
}

bool CUdevDeviceMonitor::DaemonRunning(const std::string& controlPath) {
    struct stat info {};
    return ::stat(controlPath.c_str(), &info) == 0;
}

int CUdevDeviceMonitor::Descriptor() const {
    return m_monitor != nullptr ? udev_monitor_get_fd(m_monitor) : -1;
}

DeviceEvent CUdevDeviceMonitor::EventFor(udev_device* device, DeviceEvent::Action action) {
    DeviceEvent event;
    event.action = action;
    const char* node = udev_device_get_devnode(device);
    event.device = node != nullptr ? node : "";
    for (udev_list_entry* link = udev_device_get_devlinks_list_entry(device); link != nullptr;
         link = udev_list_entry_get_next(link)) {
        event.links.emplace_back(udev_list_entry_get_name(link));
    }
    event.usb = CUdevTtyDevices::BehindUsb(device);
    return event;
}

std::vector<DeviceEvent> CUdevDeviceMonitor::Present() {
    std::vector<DeviceEvent> events;
    CUdevTtyDevices::ForEach(m_udev, [&events](udev_device* device) {
        DeviceEvent event = EventFor(device, DeviceEvent::Action::kAdded);
        if (!event.device.empty()) {
            events.push_back(std::move(event));
        }
    });
    return events;
}

std::vector<DeviceEvent> CUdevDeviceMonitor::Read() {
    std::vector<DeviceEvent> events;
    if (m_monitor == nullptr) {
        return events;
    }
    // The socket is non-blocking: receive until nothing is left.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        if (action != nullptr &&
            (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
            DeviceEvent event =
                EventFor(device, std::strcmp(action, "add") == 0 ? DeviceEvent::Action::kAdded
                                                                 : DeviceEvent::Action::kRemoved);
            if (!event.device.empty()) {
                events.push_back(std::move(event));
            }
        }
        udev_device_unref(device);
    }
    return events;
}
