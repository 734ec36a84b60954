#pragma once

#include "serial/line_error_counters.h"

// The error totals that the serial driver keeps (TIOCGICOUNT). Pseudo-terminals and some
// adapters keep none; Read then returns false.
class CDriverLineErrorCounters : public ILineErrorCounters {
public:
    bool Read(int fd, LineErrorCounts& counts) override;

    // One shared instance: the source keeps no state of its own.
    static CDriverLineErrorCounters& Instance();
};
