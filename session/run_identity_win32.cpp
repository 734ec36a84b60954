// The host's and the login's names from Windows.
#include "session/run_identity.h"

#include <windows.h>

std::string CRunIdentity::HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!::GetComputerNameA(name, &size)) {
        return {};
    }
    return std::string(name, size);
}

std::string CRunIdentity::LoginName() {
    char name[257] = {};
    DWORD size = sizeof name;
    if (!::GetUserNameA(name, &size) || size == 0) {
        return {};
    }
    // The count includes the terminating zero.
    return std::string(name, size - 1);
}
