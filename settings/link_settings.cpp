#include "settings/link_settings.h"

#include "settings/profile.h"
#include "settings/profile_writes.h"

CLinkSettings CLinkSettings::Read(const CProfile& profile) {
    const CLinkSettings defaults;
    CLinkSettings settings;
    settings.baudRate = profile.GetProfileInt(kSection, kBaudrateKey, defaults.baudRate);
    settings.portName = profile.GetProfileString(kSection, kPortKey, defaults.portName);
    settings.destination = profile.GetProfileInt(kSection, kDestinationKey, defaults.destination);
    return settings;
}

int CLinkSettings::Write(CProfile& profile) const {
    CProfileWrites writes(profile, kSection);
    writes.Int(kBaudrateKey, baudRate);
    writes.String(kPortKey, portName);
    writes.Int(kDestinationKey, destination);
    return writes.FirstError();
}
