#include "settings/monitor_pane_settings.h"

#include <cerrno>

#include "settings/profile.h"

CMonitorPaneSettings CMonitorPaneSettings::Read(const CProfile& profile) {
    CMonitorPaneSettings settings;
    settings.monitor = profile.GetProfileInt(kSection, kMonitorKey, 0) != 0;
    const int rate = profile.GetProfileInt(kSection, kMonitorBaudKey, kDownloadRate);
    settings.monitorBaud = rate > 0 ? rate : kDownloadRate;
    return settings;
}

int CMonitorPaneSettings::Write(CProfile& profile) const {
    int firstError = 0;
    auto note = [&firstError](bool written) {
        const int error = errno;
        if (!written && firstError == 0) {
            firstError = error != 0 ? error : EINVAL;
        }
    };
    errno = 0;
    note(profile.WriteProfileInt(kSection, kMonitorKey, monitor ? 1 : 0));
    errno = 0;
    note(profile.WriteProfileInt(kSection, kMonitorBaudKey, monitorBaud));
    return firstError;
}
