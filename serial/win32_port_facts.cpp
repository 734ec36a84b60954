#include "serial/win32_port_facts.h"

// windows.h before the SetupAPI headers, which rely on its types.
#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>

#include "base/wide_text.h"
#include "serial/usb_instance_path.h"

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";
constexpr const char* kSerialMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Wide, and then UTF-8: the device manager's names are in the system's language ("Serielles
// USB-Gerät"), and the port list, its JSON included, is UTF-8 whatever the ANSI code page.
std::string DeviceProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[1024] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                           reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof buffer[0], nullptr)) {
        return {};
    }
    return CWideText::ToUtf8(buffer);  // of a list of strings, the first
}

std::string RegistryText(HKEY key, const char* name) {
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return buffer;
}

// The ports of the device manager's ports class that have a COM name.
void AddClassPorts(std::vector<SerialPortInfo>& ports) {
    const HDEVINFO devices =
        SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const HKEY key =
            SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        const std::string name = RegistryText(key, "PortName");
        RegCloseKey(key);
        if (!Upper(name).starts_with("COM")) {
            continue;  // a printer port
        }
        SerialPortInfo port;
        port.name = name;
        port.device = kDevicePrefix + name;
        port.description = DeviceProperty(devices, device, SPDRP_FRIENDLYNAME);
        port.manufacturer = DeviceProperty(devices, device, SPDRP_MFG);
        port.driver = DeviceProperty(devices, device, SPDRP_SERVICE);
        port.busLocation = DeviceProperty(devices, device, SPDRP_LOCATION_INFORMATION);
        char instance[512] = {};
        if (SetupDiGetDeviceInstanceIdA(devices, &device, instance, sizeof instance, nullptr)) {
            if (CUsbInstancePath::Read(instance, port)) {
                port.kind = SerialPortInfo::Kind::kUsb;
                port.product = port.description;
            } else if (Upper(instance).starts_with("ACPI\\")) {
                port.kind = SerialPortInfo::Kind::kBuiltIn;
            }
        }
        ports.push_back(std::move(port));
    }
    SetupDiDestroyDeviceInfoList(devices);
}

// Ports named in the registry's map of serial lines and not found above.
void AddMappedPorts(std::vector<SerialPortInfo>& ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialMapKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        char valueName[256] = {};
        DWORD nameSize = sizeof valueName;
        char data[256] = {};
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, index, valueName, &nameSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        const std::string name = data;
        const bool known = std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
            return Upper(p.name) == Upper(name);
        });
        if (known || name.empty()) {
            continue;
        }
        SerialPortInfo port;
        port.name = name;
        port.device = kDevicePrefix + name;
        port.description = valueName;  // the kernel's device, "\Device\Serial0"
        ports.push_back(std::move(port));
    }
    RegCloseKey(key);
}

}  // namespace

bool CWin32PortFacts::Ports(std::vector<SerialPortInfo>& ports) const {
    ports.clear();
    AddClassPorts(ports);
    AddMappedPorts(ports);
    return true;
}
