// The host's and the login's names from Windows.
#include "session/run_identity.h"

#include <windows.h>

#include "base/wide_text.h"

std::string CRunIdentity::HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) {
        return {};
    }
    return CWideText::ToUtf8(std::wstring_view(name, size));
}

std::string CRunIdentity::LoginName() {
    // As Windows spells it, whatever the ANSI code page: the records are UTF-8.
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!::GetUserNameW(name, &size) || size == 0) {
        return {};
    }
    // The count includes the terminating zero.
    return CWideText::ToUtf8(std::wstring_view(name, size - 1));
}
