#include "session/run_identity.h"

#include <cstdio>
#include <random>

ReportRun CRunIdentity::Make(const std::optional<std::string>& operatorName,
                             const std::string& version) {
    ReportRun run;
    run.runId = NewRunId();
    run.station = HostName();
    run.operatorName = operatorName ? *operatorName : LoginName();
    run.version = version;
    return run;
}

std::string CRunIdentity::NewRunId() {
    std::random_device source;
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(source() & 0xFF);
    }
    // Version 4 (random) and the variant of RFC 4122, as UUID readers expect.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            id += '-';
        }
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        id += digits;
    }
    return id;
}
