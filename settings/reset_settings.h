#pragma once

#include <string>

#include "download/reset_choice.h"

class CProfile;

// How the board is reset before a download, as the profile keeps it in a section of its own,
// "Reset", beside the link settings of section "Port": Setup writes both, the window's download
// and the command-line loader read it.
struct CResetSettings {
    static constexpr const char* kSection = "Reset";
    static constexpr const char* kLineKey = "Line";
    static constexpr const char* kWidthKey = "Width";
    static constexpr const char* kPolarityKey = "Polarity";
    static constexpr const char* kCommandKey = "Command";
    static constexpr const char* kTimeoutKey = "Timeout";  // seconds; the width is in ms

    ResetChoice reset;
    // A key whose value is no setting, named with its value ("Reset/Line 'dsr'"); the key's
    // default stands in for it. Empty when every key read well.
    std::string problem;
    const char* problemKey = nullptr;  // the key that problem names

    static CResetSettings Read(const CProfile& profile);
    // Writes every key; 0 when all were written, else the system's error number of the first
    // that was not (EINVAL when the system gave none).
    static int Write(CProfile& profile, const ResetChoice& reset);
    // True when the profile has any key of the section, for where a setting came from.
    static bool InProfile(const CProfile& profile);
};
