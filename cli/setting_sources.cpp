#include "cli/setting_sources.h"

#include <cstdlib>
#include <optional>

#include "settings/profile.h"
#include "settings/reset_settings.h"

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
    const auto take = [&](auto option, const char* name, const char* key, auto parse,
                          auto profileParse, auto& value, SettingSource& source,
                          const char* refusal, const char* profileRefusal) {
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
            // The profile holds what Setup writes; a value written by hand that is no setting
            // would be read as its leading digits or as the default, without a word.
            const std::string stored = profile.GetProfileString(CLinkSettings::kSection, key, "");
            if (!profileParse(stored) && sources.m_error.empty()) {
                sources.m_error = "the profile's " + std::string(key) + "=" + stored +
                                  " is no setting (" + profileRefusal + "); correct it in Setup";
                return;
            }
            source = SettingSource::kProfile;
        }
    };
    const auto anyText = [](const std::string& text) { return std::optional<std::string>(text); };
    take(options.port, kPortVariable, CLinkSettings::kPortKey, anyText, anyText,
         sources.m_settings.portName, sources.m_port, "a port name", "a port name");
    // Several ports named: those are the run's, and no variable or profile port is used.
    if (options.ports.size() > 1) {
        sources.m_ports = options.ports;
        sources.m_port = SettingSource::kOption;
    }
    take(options.baudRate, kBaudVariable, CLinkSettings::kBaudrateKey, CCommandLine::ParseBaudRate,
         CCommandLine::ParseBaudRate, sources.m_settings.baudRate, sources.m_baud,
         "a positive number", "a positive number");
    take(options.destination, kDestinationVariable, CLinkSettings::kDestinationKey,
         // Setup writes the destination as its code; the words are the command line's.
         CCommandLine::ParseDestination, CCommandLine::ParseStoredDestination,
         sources.m_settings.destination, sources.m_destination,
         CCommandLine::DestinationForms().c_str(), "a number: 2 sram, 1 eeprom");
    sources.ResolveReset(options, profile);
    return sources;
}

void CSettingSources::ResolveReset(const LoadOptions& options, const CProfile& profile) {
    const CResetSettings stored = CResetSettings::Read(profile);
    m_reset = stored.reset;
    if (CResetSettings::InProfile(profile)) {
        m_resetSource = SettingSource::kProfile;
    }
    bool anyOption = false;
    const auto take = [&anyOption](const auto& option, auto& value) {
        if (option) {
            value = *option;
            anyOption = true;
        }
    };
    take(options.resetLine, m_reset.line);
    take(options.resetWidthMs, m_reset.widthMs);
    take(options.resetPolarity, m_reset.polarity);
    take(options.resetCommand, m_reset.command);
    take(options.resetTimeoutMs, m_reset.timeoutMs);
    if (anyOption) {
        m_resetSource = SettingSource::kOption;
    }
    // What the lines do after the download is the command line's alone.
    m_reset.after = options.after.value_or(ResetChoice::After::kHangUp);
    m_afterGiven = options.after.has_value();
    // A profile value that is no setting is refused unless its option replaces it.
    if (stored.problemKey != nullptr && m_error.empty()) {
        const std::string key = stored.problemKey;
        const bool replaced = (key == CResetSettings::kLineKey && options.resetLine) ||
                              (key == CResetSettings::kWidthKey && options.resetWidthMs) ||
                              (key == CResetSettings::kPolarityKey && options.resetPolarity) ||
                              (key == CResetSettings::kTimeoutKey && options.resetTimeoutMs);
        if (!replaced) {
            m_error = "the profile's " + stored.problem + " is no setting; correct it in Setup";
            return;
        }
    }
    // Parts of a reset that is not made would be dropped without a word.
    if (m_error.empty() && !m_reset.Pulses() && (options.resetWidthMs || options.resetPolarity)) {
        m_error = std::string(options.resetWidthMs ? "--reset-width" : "--reset-polarity") +
                  " shapes a pulse; it needs --reset dtr or rts";
    } else if (m_error.empty() && !m_reset.RunsCommand() && options.resetTimeoutMs) {
        m_error = "--reset-timeout limits the reset command; it needs --reset-command";
    } else if (m_error.empty() && !m_reset.Pulses() &&
               m_reset.after == ResetChoice::After::kReset) {
        m_error = "--after reset pulses the reset line again; it needs --reset dtr or rts";
    }
}

std::string CSettingSources::DescribePorts(const std::string& port) const {
    if (m_ports.empty()) {
        return "port " + port;
    }
    std::string text = "ports ";
    for (const std::string& named : m_ports) {
        text += (&named == &m_ports.front() ? "" : ", ") + named;
    }
    return text;
}

std::string CSettingSources::Describe() const {
    return (m_ports.empty() ? "port " : "ports ") + Name(m_port, kPortVariable) + ", baud rate " +
           Name(m_baud, kBaudVariable) + ", destination " +
           Name(m_destination, kDestinationVariable);
}

std::string CSettingSources::DescribeReset() const {
    std::string text = m_reset.DescribeBefore() + " (" + Name(m_resetSource, nullptr) + ")";
    if (m_afterGiven) {
        text += ", " + ResetChoice::DescribeAfter(m_reset.after) + " (" +
                Name(SettingSource::kOption, nullptr) + ")";
    }
    return text;
}
