#include "serial/udev_device_monitor.h"

#include <sys/stat.h>

#include <cstring>

#include "serial/udev_library.h"
#include "serial/udev_tty_devices.h"

CUdevDeviceMonitor::~CUdevDeviceMonitor() {
    if (m_monitor != nullptr) {
        CUdevLibrary::Loaded().monitorUnref(m_monitor);
    }
    if (m_udev != nullptr) {
        CUdevLibrary::Loaded().unref(m_udev);
    }
}

bool CUdevDeviceMonitor::Start(std::string& reason) {
    const CUdevLibrary* udev = CUdevLibrary::Load();
    m_udev = udev != nullptr ? udev->newContext() : nullptr;
    if (m_udev == nullptr) {
        reason = "udev is not available";
        return false;
    }
    // Events after udev has set the device up (permissions, links), not the kernel's raw ones.
    m_monitor = udev->monitorNewFromNetlink(m_udev, "udev");
    if (m_monitor == nullptr ||
        udev->monitorFilterAddMatchSubsystemDevtype(m_monitor, "tty", nullptr) < 0 ||
        udev->monitorEnableReceiving(m_monitor) < 0) {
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
    return m_monitor != nullptr ? CUdevLibrary::Loaded().monitorGetFd(m_monitor) : -1;
}

DeviceEvent CUdevDeviceMonitor::EventFor(udev_device* device, DeviceEvent::Action action) {
    DeviceEvent event;
    event.action = action;
    const CUdevLibrary& udev = CUdevLibrary::Loaded();
    const char* node = udev.deviceGetDevnode(device);
    event.device = node != nullptr ? node : "";
    for (udev_list_entry* link = udev.deviceGetDevlinksListEntry(device); link != nullptr;
         link = udev.listEntryGetNext(link)) {
        event.links.emplace_back(udev.listEntryGetName(link));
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
    const CUdevLibrary& udev = CUdevLibrary::Loaded();
    // The socket is non-blocking: receive until nothing is left.
    while (udev_device* device = udev.monitorReceiveDevice(m_monitor)) {
        const char* action = udev.deviceGetAction(device);
        if (action != nullptr &&
            (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
            DeviceEvent event =
                EventFor(device, std::strcmp(action, "add") == 0 ? DeviceEvent::Action::kAdded
                                                                 : DeviceEvent::Action::kRemoved);
            if (!event.device.empty()) {
                events.push_back(std::move(event));
            }
        }
        udev.deviceUnref(device);
    }
    return events;
}
