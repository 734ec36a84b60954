#include "serial/udev_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// The library by its shared-object version, the one whose calls libudev.h declares.
constexpr const char* kLibrary = "libudev.so.1";

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

bool ResolveAll(void* library, CUdevLibrary& udev) {
    // Every call resolved, or the library counts as missing: none is called through null.
    return Resolve(library, "udev_new", udev.newContext) &&
           Resolve(library, "udev_unref", udev.unref) &&
           Resolve(library, "udev_enumerate_new", udev.enumerateNew) &&
           Resolve(library, "udev_enumerate_unref", udev.enumerateUnref) &&
           Resolve(library, "udev_enumerate_add_match_subsystem",
                   udev.enumerateAddMatchSubsystem) &&
           Resolve(library, "udev_enumerate_scan_devices", udev.enumerateScanDevices) &&
           Resolve(library, "udev_enumerate_get_list_entry", udev.enumerateGetListEntry) &&
           Resolve(library, "udev_list_entry_get_next", udev.listEntryGetNext) &&
           Resolve(library, "udev_list_entry_get_name", udev.listEntryGetName) &&
           Resolve(library, "udev_device_new_from_syspath", udev.deviceNewFromSyspath) &&
           Resolve(library, "udev_device_new_from_devnum", udev.deviceNewFromDevnum) &&
           Resolve(library, "udev_device_unref", udev.deviceUnref) &&
           Resolve(library, "udev_device_get_devnode", udev.deviceGetDevnode) &&
           Resolve(library, "udev_device_get_parent", udev.deviceGetParent) &&
           Resolve(library, "udev_device_get_parent_with_subsystem_devtype",
                   udev.deviceGetParentWithSubsystemDevtype) &&
           Resolve(library, "udev_device_get_sysname", udev.deviceGetSysname) &&
           Resolve(library, "udev_device_get_sysattr_value", udev.deviceGetSysattrValue) &&
           Resolve(library, "udev_device_get_driver", udev.deviceGetDriver) &&
           Resolve(library, "udev_device_get_subsystem", udev.deviceGetSubsystem) &&
           Resolve(library, "udev_device_get_property_value", udev.deviceGetPropertyValue) &&
           Resolve(library, "udev_device_get_devlinks_list_entry",
                   udev.deviceGetDevlinksListEntry) &&
           Resolve(library, "udev_device_get_action", udev.deviceGetAction) &&
           Resolve(library, "udev_monitor_new_from_netlink", udev.monitorNewFromNetlink) &&
           Resolve(library, "udev_monitor_unref", udev.monitorUnref) &&
           Resolve(library, "udev_monitor_filter_add_match_subsystem_devtype",
                   udev.monitorFilterAddMatchSubsystemDevtype) &&
           Resolve(library, "udev_monitor_enable_receiving", udev.monitorEnableReceiving) &&
           Resolve(library, "udev_monitor_get_fd", udev.monitorGetFd) &&
           Resolve(library, "udev_monitor_receive_device", udev.monitorReceiveDevice);
}

}  // namespace

const CUdevLibrary* CUdevLibrary::Load() {
    static const CUdevLibrary* const library = []() -> const CUdevLibrary* {
        void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return nullptr;
        }
        static CUdevLibrary udev;
        if (!ResolveAll(handle, udev)) {
            ::dlclose(handle);
            return nullptr;
        }
        return &udev;
    }();
    return library;
}

const CUdevLibrary& CUdevLibrary::Loaded() {
    const CUdevLibrary* library = Load();
    if (library == nullptr) {
        std::abort();  // only a loaded library hands out the objects its callers hold
    }
    return *library;
}
