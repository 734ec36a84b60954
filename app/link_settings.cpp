#include "app/link_settings.h"

#include "app/profile.h"

namespace {

constexpr const char* kSection = "Port";
constexpr const char* kBaudrateKey = "Baudrate";
constexpr const char* kPortKey = "Port";
constexpr const char* kDestinationKey = "Destination";

}  // namespace

CLinkSettings CLinkSettings::Read(const CProfile& profile) {
    const CLinkSettings defaults;
    CLinkSettings settings;
    settings.baudRate = profile.GetProfileInt(kSection, kBaudrateKey, defaults.baudRate);
    settings.portName = profile.GetProfileString(kSection, kPortKey, defaults.portName);
    settings.destination = profile.GetProfileInt(kSection, kDestinationKey, defaults.destination);
    return settings;
}

void CLinkSettings::Write(CProfile& profile) const {
    profile.WriteProfileInt(kSection, kBaudrateKey, baudRate);
    profile.WriteProfileString(kSection, kPortKey, portName);
    profile.WriteProfileInt(kSection, kDestinationKey, destination);
}
