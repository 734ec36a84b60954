#pragma once

#include <signal.h>

#include "base/unique_fd.h"

// Ctrl-C and SIGTERM as a descriptor that the station polls: the signals are blocked for the
// process (the download threads started afterwards inherit the mask) and read from a signalfd,
// so a stop request waits for the downloads under way instead of cutting them off. The signal
// mask is put back as it was found when the object goes.
class CStopSignals {
public:
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Readable once SIGINT or SIGTERM has come; -1 when the descriptor could not be made.
    int Descriptor() const { return m_fd.Get(); }

private:
    sigset_t m_previous{};
    bool m_blocked = false;
    CUniqueFd m_fd;
};
