// The host's and the login's names from a POSIX system.
#include "session/run_identity.h"

#include <limits.h>
#include <unistd.h>

#include "base/account_names.h"

std::string CRunIdentity::HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

std::string CRunIdentity::LoginName() {
    // The session's login name first: under su or sudo it is still the person at the station.
    char name[LOGIN_NAME_MAX + 1] = {};
    if (::getlogin_r(name, sizeof name - 1) == 0 && name[0] != '\0') {
        return name;
    }
    return CAccountNames::UserName(::getuid()).value_or("");
}
