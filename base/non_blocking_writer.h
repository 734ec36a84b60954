#pragma once

#include <sys/types.h>

#include <string_view>

#include "base/unique_fd.h"

// Writes to a stream it does not own without ever waiting for the stream's reader: a pipe
// nobody reads or a stalled terminal must not hold up a program that has other things to watch.
//
// Writing without waiting must not change how others see the stream: the non-blocking flag
// belongs to the open file description, which the shell and every other program on the same
// terminal or pipe share, and set there it would make their writes fail. So a pipe, FIFO or
// terminal is opened afresh through /proc/self/fd, which gives a description of the writer's
// own; a socket is written with MSG_DONTWAIT; a regular file is written as it is, since writing
// to one waits for no reader. Only where no description of its own can be had (no /proc, a
// terminal that may not be opened again) is the shared one made non-blocking, for the writer's
// life alone: its flags are put back as they were found when the writer goes.
class CNonBlockingWriter {
public:
    explicit CNonBlockingWriter(int fd);
    ~CNonBlockingWriter();
    CNonBlockingWriter(const CNonBlockingWriter&) = delete;
    CNonBlockingWriter& operator=(const CNonBlockingWriter&) = delete;

    // The descriptor to wait on for room (POLLOUT).
    int Fd() const { return m_own.Valid() ? m_own.Get() : m_fd; }
    // Writes as much of bytes as the stream takes now: the bytes written, or -1 with errno
    // (EAGAIN when it takes nothing now; EPIPE when its reader has gone). Never waits.
    ssize_t Write(std::string_view bytes);

private:
    int m_fd;
    CUniqueFd m_own;        // a description of the writer's own, not blocking
    bool m_socket = false;  // written with MSG_DONTWAIT
    int m_foundFlags = -1;  // the shared description's flags, when they had to be changed
};
