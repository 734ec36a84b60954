#include "settings/link_settings.h"

#include <cerrno>

#include "settings/profile.h"

CLinkSettings CLinkSettings::Read(const CProfile& profile) {
    const CLinkSettings defaults;
    CLinkSettings settings;
    settings.baudRate = profile.GetProfileInt(kSection, kBaudrateKey, defaults.baudRate);
    settings.portName = profile.GetProfileString(kSection, kPortKey, defaults.portName);
    settings.destination = profile.GetProfileInt(kSection, kDestinationKey, defaults.destination);
    return settings;
}

int CLinkSettings::Write(CProfile& profile) const {
    int firstError = 0;
    auto note = [&firstError](bool written) {
        const int error = errno;
        if (!written && firstError == 0) {
            firstError = error != 0 ? error : EINVAL;
        }
    };
    errno = 0;
    note(profile.WriteProfileInt(kSection, kBaudrateKey, baudRate));
    errno = 0;
    note(profile.WriteProfileString(kSection, kPortKey, portName));
    errno = 0;
    note(profile.WriteProfileInt(kSection, kDestinationKey, destination));
    return firstError;
}
