#include "serial/usb_instance_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "serial/port_catalog.h"

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The four hexadecimal digits after marker in text ("VID_0403"), with end just past them; -1
// when there are none.
int HexAfter(const std::string& text, const std::string& marker, std::size_t& end) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos || at + marker.size() + 4 > text.size()) {
        return -1;
    }
    const char* first = text.data() + at + marker.size();
    if (!std::all_of(first, first + 4, [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return -1;
    }
    int value = 0;
    std::from_chars(first, first + 4, value, 16);
    end = at + marker.size() + 4;
    return value;
}

}  // namespace

bool CUsbInstancePath::Read(const std::string& instancePath, SerialPortInfo& port) {
    const std::string path = Upper(instancePath);
    std::size_t vidEnd = 0;
    std::size_t pidEnd = 0;
    const int vid = HexAfter(path, "VID_", vidEnd);
    const int pid = HexAfter(path, "PID_", pidEnd);
    if (vid < 0 || pid < 0) {
        return false;
    }
    port.vid = vid;
    port.pid = pid;
    port.serialNumber.clear();
    if (path.starts_with("USB\\")) {
        // USB\VID_0403&PID_6001\A50285BI: the part after the ids' part, as the device gave it.
        const std::size_t separator = instancePath.find('\\', pidEnd);
        if (separator != std::string::npos) {
            const std::string last = instancePath.substr(separator + 1);
            if (!last.empty() && last.find('&') == std::string::npos &&
                last.find('\\') == std::string::npos) {
                port.serialNumber = last;
            }
        }
    } else if (path.starts_with("FTDIBUS\\") && pidEnd < instancePath.size() &&
               instancePath[pidEnd] == '+') {
        const std::size_t end = instancePath.find('\\', pidEnd);
        std::string serial = instancePath.substr(
            pidEnd + 1, end == std::string::npos ? std::string::npos : end - pidEnd - 1);
        // The channel's letter ('A' for the first) follows the adapter's own number.
        if (serial.size() > 1) {
            serial.pop_back();
            port.serialNumber = serial;
        }
    }
    return true;
}
