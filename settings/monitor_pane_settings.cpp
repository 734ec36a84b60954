#include "settings/monitor_pane_settings.h"

#include "settings/profile.h"
#include "settings/profile_writes.h"

const char* CMonitorPaneSettings::EndingBytes(LineEnding ending) {
    switch (ending) {
        case LineEnding::kLf:
            return "\n";
        case LineEnding::kCr:
            return "\r";
        case LineEnding::kCrLf:
            return "\r\n";
        case LineEnding::kNone:
            break;
    }
    return "";
}

CMonitorPaneSettings CMonitorPaneSettings::Read(const CProfile& profile) {
    CMonitorPaneSettings settings;
    settings.monitor = profile.GetProfileInt(kSection, kMonitorKey, 0) != 0;
    const int rate = profile.GetProfileInt(kSection, kMonitorBaudKey, kDownloadRate);
    settings.monitorBaud = rate > 0 ? rate : kDownloadRate;
    const int ending =
        profile.GetProfileInt(kSection, kLineEndingKey, static_cast<int>(settings.lineEnding));
    if (ending >= 0 && ending <= static_cast<int>(kLastLineEnding)) {
        settings.lineEnding = static_cast<LineEnding>(ending);
    }
    settings.timestamps = profile.GetProfileInt(kSection, kTimestampsKey, 0) != 0;
    settings.autoscroll = profile.GetProfileInt(kSection, kAutoscrollKey, 1) != 0;
    return settings;
}

int CMonitorPaneSettings::Write(CProfile& profile) const {
    CProfileWrites writes(profile, kSection);
    writes.Int(kMonitorKey, monitor ? 1 : 0);
    writes.Int(kMonitorBaudKey, monitorBaud);
    writes.Int(kLineEndingKey, static_cast<int>(lineEnding));
    writes.Int(kTimestampsKey, timestamps ? 1 : 0);
    writes.Int(kAutoscrollKey, autoscroll ? 1 : 0);
    return writes.FirstError();
}
