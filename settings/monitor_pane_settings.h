#pragma once

#include <cstdint>

class CProfile;

// The desktop window's monitor choices, as the profile keeps them in section "Window": whether
// the window watches the program after a successful download and at which rate, the line ending
// the send line adds, whether lines start with the time they began, and whether the pane
// follows the newest text. The "Port" keys are not touched here.
struct CMonitorPaneSettings {
    static constexpr const char* kSection = "Window";
    static constexpr const char* kMonitorKey = "Monitor";
    static constexpr const char* kMonitorBaudKey = "MonitorBaud";
    static constexpr const char* kLineEndingKey = "MonitorLineEnding";
    static constexpr const char* kTimestampsKey = "MonitorTimestamps";
    static constexpr const char* kAutoscrollKey = "MonitorAutoscroll";
    // MonitorBaud when the monitor runs at the download's own rate.
    static constexpr std::int32_t kDownloadRate = 0;

    // What the send line puts after its text, by the number the profile keeps for it.
    enum class LineEnding : int { kNone = 0, kLf = 1, kCr = 2, kCrLf = 3 };
    static constexpr LineEnding kLastLineEnding = LineEnding::kCrLf;

    bool monitor = false;
    std::int32_t monitorBaud = kDownloadRate;
    LineEnding lineEnding = LineEnding::kLf;
    bool timestamps = false;
    bool autoscroll = true;

    // The rate the monitor runs at after a download at downloadBaud.
    std::int32_t RateAfter(std::int32_t downloadBaud) const {
        return monitorBaud > 0 ? monitorBaud : downloadBaud;
    }
    // The bytes of the line ending.
    static const char* EndingBytes(LineEnding ending);

    // Reads "Monitor" (0 or missing: off, any other number: on), "MonitorBaud" (missing, 0 or
    // less: the download's rate), "MonitorLineEnding" (0 none, 1 LF, 2 CR, 3 CR LF; missing or
    // another number: LF), "MonitorTimestamps" (missing or 0: off) and "MonitorAutoscroll"
    // (missing or any number but 0: on).
    static CMonitorPaneSettings Read(const CProfile& profile);
    // Writes every key, the choices as 0 or 1. Returns 0 when all were written, else the
    // system's error number of the first that was not (EINVAL when the system gave none).
    int Write(CProfile& profile) const;
};

inline bool operator==(const CMonitorPaneSettings& a, const CMonitorPaneSettings& b) {
    return a.monitor == b.monitor && a.monitorBaud == b.monitorBaud &&
           a.lineEnding == b.lineEnding && a.timestamps == b.timestamps &&
           a.autoscroll == b.autoscroll;
}
