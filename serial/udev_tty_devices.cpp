#include "serial/udev_tty_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "serial/udev_library.h"

namespace {

// The tty class as sysfs shows it: one link per device, to the device's own directory.
constexpr const char* kTtyClass = "/sys/class/tty";
// Where sysfs keeps the ttys that no hardware stands behind (virtual consoles, the console, the
// pseudo-terminal master): no directory above a device right in it is a device.
constexpr std::string_view kVirtualTtys = "/devices/virtual/tty/";

// Whether the class link's target is a device right in the virtual ttys' directory.
bool IsVirtualTty(std::string_view target) {
    const std::size_t at = target.find(kVirtualTtys);
    return at != std::string_view::npos &&
           target.find('/', at + kVirtualTtys.size()) == std::string_view::npos;
}

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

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

bool CUdevTtyDevices::ForEachWithHardware(udev* context,
                                          const std::function<void(udev_device*)>& visit) {
    if (context == nullptr) {
        return false;
    }
    const std::unique_ptr<DIR, CloseDirectory> directory(::opendir(kTtyClass));
    if (!directory) {
        return false;
    }
    const CUdevLibrary& udev = CUdevLibrary::Loaded();
    const int descriptor = ::dirfd(directory.get());
    while (const dirent* entry = ::readdir(directory.get())) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // One readlink tells a virtual device; udev's own look at a device takes dozens of calls.
        char target[4096];
        const ssize_t length = ::readlinkat(descriptor, entry->d_name, target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target ||
            IsVirtualTty(std::string_view(target, static_cast<std::size_t>(length)))) {
            continue;
        }
        const std::string path = std::string(kTtyClass) + "/" + entry->d_name;
        const Device device(udev.deviceNewFromSyspath(context, path.c_str()));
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
