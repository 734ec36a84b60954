#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "download/reset_choice.h"
#include "settings/link_settings.h"

class CProfile;

// Where one of the link settings came from.
enum class SettingSource { kOption, kEnvironment, kProfile, kBuiltIn };

// The link settings of one run, each from the first place that has it: its option, its
// environment variable, the desktop program's profile, the built-in default. The variables let a
// project's Makefile or CI job name its board once instead of on every command; an empty
// variable counts as not set, and a value the option would refuse is refused the same way.
class CSettingSources {
public:
    static constexpr const char* kPortVariable = "Z417_PORT";
    static constexpr const char* kBaudVariable = "Z417_BAUD";
    static constexpr const char* kDestinationVariable = "Z417_DESTINATION";

    // A variable's value, nullptr when it is not set; the process's environment by default.
    using Lookup = std::function<const char*(const char* name)>;

    // Takes each setting from options, the variables lookup finds, or the profile (only read).
    static CSettingSources Resolve(const LoadOptions& options, const CProfile& profile,
                                   const Lookup& lookup = DefaultLookup());
    static Lookup DefaultLookup();

    // False when a variable holds a value that is no setting; Error() then names it.
    bool Valid() const { return m_error.empty(); }
    // "Z417_BAUD must be a positive number, not 'fast'".
    const std::string& Error() const { return m_error; }

    const CLinkSettings& Settings() const { return m_settings; }
    // The reset before the sync byte: each part from its option, else the profile's section
    // "Reset", else the built-in default (no reset).
    const ResetChoice& Reset() const { return m_reset; }
    SettingSource ResetSource() const { return m_resetSource; }
    SettingSource PortSource() const { return m_port; }
    SettingSource BaudSource() const { return m_baud; }
    SettingSource DestinationSource() const { return m_destination; }

    // "port option, baud rate environment (Z417_BAUD), destination built-in default"; "ports
    // option, ..." when several are named.
    std::string Describe() const;
    // "port " and port (the one port as resolved), or "ports /dev/ttyUSB0, /dev/ttyUSB1" when
    // several are named.
    std::string DescribePorts(const std::string& port) const;
    // "dtr pulse 100 ms (assert) (profile)", "none (built-in default)"; an --after given is
    // named after it: "none (built-in default), after: leave (option)".
    std::string DescribeReset() const;

private:
    void ResolveReset(const LoadOptions& options, const CProfile& profile);

    CLinkSettings m_settings;
    SettingSource m_port = SettingSource::kBuiltIn;
    std::vector<std::string> m_ports;  // when the options name several
    SettingSource m_baud = SettingSource::kBuiltIn;
    SettingSource m_destination = SettingSource::kBuiltIn;
    ResetChoice m_reset;
    SettingSource m_resetSource = SettingSource::kBuiltIn;
    bool m_afterGiven = false;  // --after was on the command line
    std::string m_error;
};
