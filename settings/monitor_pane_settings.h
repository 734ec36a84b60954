#pragma once

#include <cstdint>

class CProfile;

// The desktop window's monitor choice, as the profile keeps it in section "Window": whether the
// window watches the program after a successful download, and at which rate. The "Port" keys
// are not touched here.
struct CMonitorPaneSettings {
    static constexpr const char* kSection = "Window";
    static constexpr const char* kMonitorKey = "Monitor";
    static constexpr const char* kMonitorBaudKey = "MonitorBaud";
    // MonitorBaud when the monitor runs at the download's own rate.
    static constexpr std::int32_t kDownloadRate = 0;

    bool monitor = false;
    std::int32_t monitorBaud = kDownloadRate;

    // The rate the monitor runs at after a download at downloadBaud.
    std::int32_t RateAfter(std::int32_t downloadBaud) const {
        return monitorBaud > 0 ? monitorBaud : downloadBaud;
    }

    // Reads "Monitor" (0 or missing: off, any other number: on) and "MonitorBaud" (missing, 0 or
    // less: the download's rate).
    static CMonitorPaneSettings Read(const CProfile& profile);
    // Writes both keys, Monitor as 0 or 1. Returns 0 when both were written, else the system's
    // error number of the first that was not (EINVAL when the system gave none).
    int Write(CProfile& profile) const;
};
