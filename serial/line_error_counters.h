#pragma once

#include <cstdint>

// The driver's running totals of receive errors on one line. A change in any of them between
// two looks means a byte was damaged or lost in between.
struct LineErrorCounts {
    std::uint64_t frame = 0;
    std::uint64_t parity = 0;
    std::uint64_t overrun = 0;     // the UART's receive register was overwritten
    std::uint64_t brk = 0;         // break conditions received
    std::uint64_t bufOverrun = 0;  // the tty's input buffer was full

    bool operator==(const LineErrorCounts&) const = default;
};

// Where the port reads its error totals from. The real source asks the driver; tests put a
// scripted source in its place, since a pseudo-terminal never reports line errors.
class ILineErrorCounters {
public:
    virtual ~ILineErrorCounters() = default;

    // Fills counts and returns true, or returns false when the device keeps no such totals.
    virtual bool Read(int fd, LineErrorCounts& counts) = 0;
};
