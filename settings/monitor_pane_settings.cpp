#include "settings/monitor_pane_settings.h"

#include "settings/profile.h"
#include "settings/profile_writes.h"

CMonitorPaneSettings CMonitorPaneSettings::Read(const CProfile& profile) {
    CMonitorPaneSettings settings;
    settings.monitor = profile.GetProfileInt(kSection, kMonitorKey, 0) != 0;
    const int rate = profile.GetProfileInt(kSection, kMonitorBaudKey, kDownloadRate);
    settings.monitorBaud = rate > 0 ? rate : kDownloadRate;
    return settings;
}

int CMonitorPaneSettings::Write(CProfile& profile) const {
    CProfileWrites writes(profile, kSection);
    writes.Int(kMonitorKey, monitor ? 1 : 0);
    writes.Int(kMonitorBaudKey, monitorBaud);
    return writes.FirstError();
}
