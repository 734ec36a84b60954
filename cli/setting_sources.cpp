#include "cli/setting_sources.h"

#include <cstdlib>
#include <optional>

#include "settings/profile.h"

namespace {

// A default no profile value can equal, to tell a key that is there from one that is not.
constexpr const char* kAbsent = "\x01-absent";

bool InProfile(const CProfile& profile, const char* key) {
    return profile.GetProfileString(CLinkSettings::kSection, key, kAbsent) != kAbsent;
}

std::string Name(SettingSource source, const char* variable) {
    switch (source) {
        case SettingSource::kOption:
            return "option";
        case SettingSource::kEnvironment:
            return std::string("environment (") + variable + ")";
        case SettingSource::kProfile:
            return "profile";
        case SettingSource::kBuiltIn:
            break;
    }
    return "built-in default";
}

}  // namespace

CSettingSources::Lookup CSettingSources::DefaultLookup() {
    return [](const char* name) -> const char* { return std::getenv(name); };
}

CSettingSources CSettingSources::Resolve(const LoadOptions& options, const CProfile& profile,
                                         const Lookup& lookup) {
    CSettingSources sources;
    sources.m_settings = CLinkSettings::Read(profile);
    const auto variable = [&lookup](const char* name) -> std::optional<std::string> {
        const char* value = lookup(name);
        if (value == nullptr || *value == '\0') {
            return std::nullopt;
        }
        return std::string(value);
    };
    // Each setting from the first source that has it, the profile's only when its key is there.
    const auto take = [&](auto option, const char* name, const char* key, auto parse, auto& value,
                          SettingSource& source, const char* refusal) {
        if (option) {
            value = *option;
            source = SettingSource::kOption;
        } else if (const std::optional<std::string> text = variable(name)) {
            const auto parsed = parse(*text);
            if (!parsed) {
                if (sources.m_error.empty()) {
                    sources.m_error =
                        std::string(name) + " must be " + refusal + ", not '" + *text + "'";
                }
                return;
            }
            value = *parsed;
            source = SettingSource::kEnvironment;
        } else if (InProfile(profile, key)) {
            source = SettingSource::kProfile;
        }
    };
    take(
        options.port, kPortVariable, CLinkSettings::kPortKey,
        [](const std::string& text) { return std::optional<std::string>(text); },
        sources.m_settings.portName, sources.m_port, "a port name");
    take(options.baudRate, kBaudVariable, CLinkSettings::kBaudrateKey, CCommandLine::ParseBaudRate,
         sources.m_settings.baudRate, sources.m_baud, "a positive number");
    take(options.destination, kDestinationVariable, CLinkSettings::kDestinationKey,
         CCommandLine::ParseDestination, sources.m_settings.destination, sources.m_destination,
         "sram, eeprom or a number");
    return sources;
}

std::string CSettingSources::Describe() const {
    return "port " + Name(m_port, kPortVariable) + ", baud rate " + Name(m_baud, kBaudVariable) +
           ", destination " + Name(m_destination, kDestinationVariable);
}
