#include "serial/driver_line_error_counters.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

bool CDriverLineErrorCounters::Read(int fd, LineErrorCounts& counts) {
    serial_icounter_struct icount{};
    if (ioctl(fd, TIOCGICOUNT, &icount) != 0) {
        return false;
    }
    // The driver's totals are ints that only grow (and may wrap); a plain bit copy keeps every
    // change visible to the comparison.
    auto total = [](int value) { return static_cast<std::uint64_t>(static_cast<unsigned>(value)); };
    counts.frame = total(icount.frame);
    counts.parity = total(icount.parity);
    counts.overrun = total(icount.overrun);
    counts.brk = total(icount.brk);
    counts.bufOverrun = total(icount.buf_overrun);
    return true;
}

CDriverLineErrorCounters& CDriverLineErrorCounters::Instance() {
    static CDriverLineErrorCounters instance;
    return instance;
}
