#include "serial/udev_tty_devices.h"

#include <cstring>

#include "serial/udev_library.h"

void CUdevTtyDevices::Free::operator()(udev* context) const {
    CUdevLibrary::Loaded().unref(context);
}

void CUdevTtyDevices::Free::operator()(udev_enumerate* enumeration) const {
    CUdevLibrary::Loaded().enumerateUnref(enumeration);
}

void CUdevTtyDevices::Free::operator()(udev_device* device) const {
    CUdevLibrary::Loaded().deviceUnref(device);
}

CUdevTtyDevices::Context CUdevTtyDevices::NewContext() {
    const CUdevLibrary* udev = CUdevLibrary::Load();
    return Context(udev != nullptr ? udev->newContext() : nullptr);
}

bool CUdevTtyDevices::ForEach(udev* context, const std::function<void(udev_device*)>& visit) {
    if (context == nullptr) {
        return false;
    }
    const CUdevLibrary& udev = CUdevLibrary::Loaded();
    const std::unique_ptr<udev_enumerate, Free> enumeration(udev.enumerateNew(context));
    if (!enumeration || udev.enumerateAddMatchSubsystem(enumeration.get(), "tty") < 0 ||
        udev.enumerateScanDevices(enumeration.get()) < 0) {
        return false;
    }
    for (udev_list_entry* entry = udev.enumerateGetListEntry(enumeration.get()); entry != nullptr;
         entry = udev.listEntryGetNext(entry)) {
        const Device device(udev.deviceNewFromSyspath(context, udev.listEntryGetName(entry)));
        if (device) {
            visit(device.get());
        }
    }
    return true;
}

udev_device* CUdevTtyDevices::UsbDeviceAbove(udev_device* device) {
    return CUdevLibrary::Loaded().deviceGetParentWithSubsystemDevtype(device, "usb", "usb_device");
}

bool CUdevTtyDevices::BehindUsb(udev_device* device) {
    const char* bus = CUdevLibrary::Loaded().deviceGetPropertyValue(device, "ID_BUS");
    return (bus != nullptr && std::strcmp(bus, "usb") == 0) || UsbDeviceAbove(device) != nullptr;
}
