// Windows has no station yet: it would need the system's device-arrival notifications.
#include "cli/station_run.h"

namespace {

constexpr const char* kNotYet =
    "--wait is not available on Windows yet: a station needs the system's device-arrival "
    "notifications, which this loader does not watch there";

}  // namespace

bool CStationRun::Available(std::string& why) {
    why = kNotYet;
    return false;
}

// No udev to ask after: Available says all there is to say.
std::string CStationRun::HotPlugNote(const std::string&) {
    return {};
}

std::string CStationRun::IdleEnd(const std::string&) {
    return {};
}

// Reached only when Available was not asked first: the same refusal, with the usage error's
// status.
int CStationRun::Run(const LoadOptions&, const std::vector<std::string>&, bool, const BoardRunJob&,
                     const IPortProblemWording&, CPortStatusDisplay&, CBoardLines&, CBoardReport*,
                     CSignalWatch&, std::FILE* err) {
    std::fprintf(err, "z417-load: %s\n", kNotYet);
    return CCommandLine::kUsageError;
}
