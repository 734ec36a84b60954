#include "settings/window_choices.h"

#include "settings/profile.h"

CWindowChoices CWindowChoices::Read(const CProfile& profile) {
    CWindowChoices choices;
    choices.folder = profile.GetProfileString(kSection, kFolderKey, std::string());
    choices.downloadOnChange = profile.GetProfileInt(kSection, kDownloadOnChangeKey, 0) != 0;
    return choices;
}

bool CWindowChoices::WriteFolder(CProfile& profile, const std::string& folder) {
    return profile.WriteProfileString(kSection, kFolderKey, folder);
}

bool CWindowChoices::WriteDownloadOnChange(CProfile& profile, bool on) {
    return profile.WriteProfileInt(kSection, kDownloadOnChangeKey, on ? 1 : 0);
}
