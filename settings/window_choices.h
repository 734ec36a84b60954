#pragma once

#include <string>

class CProfile;

// What the desktop window keeps for the next run beside the link settings, in the profile's
// section "Window": the folder it showed last, and whether it downloads the armed file again
// whenever a build rewrites it.
struct CWindowChoices {
    static constexpr const char* kSection = "Window";
    static constexpr const char* kFolderKey = "Folder";
    static constexpr const char* kDownloadOnChangeKey = "DownloadOnChange";

    std::string folder;             // empty: none remembered
    bool downloadOnChange = false;  // stored as 0 or 1

    static CWindowChoices Read(const CProfile& profile);
    // Each writes its own key only, so that one choice never rewrites the other; true when the
    // profile was written.
    static bool WriteFolder(CProfile& profile, const std::string& folder);
    static bool WriteDownloadOnChange(CProfile& profile, bool on);
};
