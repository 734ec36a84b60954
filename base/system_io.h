#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

// Reads and writes that a signal arriving in the middle does not turn into a failure: every
// program here installs signal handlers (the simulated board, the monitor, the station), and a
// read interrupted by one of them must simply go on.
class CSystemIo {
public:
    // read(2) retried while it is interrupted: the bytes read, 0 at the end, -1 on an error
    // (errno tells which; EAGAIN for a non-blocking descriptor with nothing waiting).
    static ssize_t Read(int fd, void* buffer, std::size_t size);
    // Writes all of bytes, retrying interrupted and partial writes; false on an error.
    static bool WriteAll(int fd, std::string_view bytes);
    // Whether a read of fd would not wait now: something has arrived, or its end (a closed pipe)
    // has. Never waits.
    static bool Readable(int fd);
    // Sets a regular file's descriptor back to its first byte, for it to be read again from
    // the same open; false on an error.
    static bool Rewind(int fd);
};
