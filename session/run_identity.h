#pragma once

#include <optional>
#include <string>

#include "session/board_report.h"

// The facts that every record of one run shares: a new run id, the host's name, the operator and
// the loader's version. The host's and the login's names are asked of the system, one file per
// system.
class CRunIdentity {
public:
    // operatorName as given (--operator), else the login name; version the loader's.
    static ReportRun Make(const std::optional<std::string>& operatorName,
                          const std::string& version);

    // A new id for a run, in the form of a random UUID ("3f2b...-4...-..."): two runs, on one
    // station or on several, do not share one.
    static std::string NewRunId();
    // The host's name; empty when the system gives none.
    static std::string HostName();
    // The name the user logged in with, else the name of the account the program runs as; empty
    // when the system knows neither.
    static std::string LoginName();
};
