#include "serial/udev_tty_devices.h"

#include <libudev.h>

#include <cstring>

void CUdevTtyDevices::Free::operator()(udev* context) const {
    udev_unref(context);
}

void CUdevTtyDevices::Free::operator()(udev_enumerate* enumeration) const {
    udev_enumerate_unref(enumeration);
}

void CUdevTtyDevices::Free::operator()(udev_device* device) const {
    udev_device_unref(device);
}

CUdevTtyDevices::Context CUdevTtyDevices::NewContext() {
    return Context(udev_new());
}

bool CUdevTtyDevices::ForEach(udev* context, const std::function<void(udev_device*)>& visit) {
    if (context == nullptr) {
        return false;
    }
    const std::unique_ptr<udev_enumerate, Free> enumeration(udev_enumerate_new(context));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0) {
        return false;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        const Device device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (device) {
            visit(device.get());
        }
    }
    return true;
}

udev_device* CUdevTtyDevices::UsbDeviceAbove(udev_device* device) {
    return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
}

bool CUdevTtyDevices::BehindUsb(udev_device* device) {
    const char* bus = udev_device_get_property_value(device, "ID_BUS");
    return (bus != nullptr && std::strcmp(bus, "usb") == 0) || UsbDeviceAbove(device) != nullptr;
}
