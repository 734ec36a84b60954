#pragma once

#include <libudev.h>

// The calls of libudev that the port facts and the hot-plug monitor make, from the library
// loaded on first use: a download through a named port needs no facts about the ports, and does
// not pay for loading, binding and starting the library at every start. On a system without the
// library the ports cannot be listed and no hot-plug events come; everything else works.
struct CUdevLibrary {
    // The library, loaded by the first call and kept for the program's life; null when it cannot
    // be loaded or lacks a call.
    static const CUdevLibrary* Load();
    // The library for code that holds one of its objects, which only a loaded library hands out.
    static const CUdevLibrary& Loaded();

    decltype(&::udev_new) newContext = nullptr;
    decltype(&::udev_unref) unref = nullptr;
    decltype(&::udev_enumerate_new) enumerateNew = nullptr;
    decltype(&::udev_enumerate_unref) enumerateUnref = nullptr;
    decltype(&::udev_enumerate_add_match_subsystem) enumerateAddMatchSubsystem = nullptr;
    decltype(&::udev_enumerate_scan_devices) enumerateScanDevices = nullptr;
    decltype(&::udev_enumerate_get_list_entry) enumerateGetListEntry = nullptr;
    decltype(&::udev_list_entry_get_next) listEntryGetNext = nullptr;
    decltype(&::udev_list_entry_get_name) listEntryGetName = nullptr;
    decltype(&::udev_device_new_from_syspath) deviceNewFromSyspath = nullptr;
    decltype(&::udev_device_new_from_devnum) deviceNewFromDevnum = nullptr;
    decltype(&::udev_device_unref) deviceUnref = nullptr;
    decltype(&::udev_device_get_devnode) deviceGetDevnode = nullptr;
    decltype(&::udev_device_get_parent) deviceGetParent = nullptr;
    decltype(&::udev_device_get_parent_with_subsystem_devtype) deviceGetParentWithSubsystemDevtype =
        nullptr;
    decltype(&::udev_device_get_sysname) deviceGetSysname = nullptr;
    decltype(&::udev_device_get_sysattr_value) deviceGetSysattrValue = nullptr;
    decltype(&::udev_device_get_driver) deviceGetDriver = nullptr;
    decltype(&::udev_device_get_subsystem) deviceGetSubsystem = nullptr;
    decltype(&::udev_device_get_property_value) deviceGetPropertyValue = nullptr;
    decltype(&::udev_device_get_devlinks_list_entry) deviceGetDevlinksListEntry = nullptr;
    decltype(&::udev_device_get_action) deviceGetAction = nullptr;
    decltype(&::udev_monitor_new_from_netlink) monitorNewFromNetlink = nullptr;
    decltype(&::udev_monitor_unref) monitorUnref = nullptr;
    decltype(&::udev_monitor_filter_add_match_subsystem_devtype)
        monitorFilterAddMatchSubsystemDevtype = nullptr;
    decltype(&::udev_monitor_enable_receiving) monitorEnableReceiving = nullptr;
    decltype(&::udev_monitor_get_fd) monitorGetFd = nullptr;
    decltype(&::udev_monitor_receive_device) monitorReceiveDevice = nullptr;
};
