#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/unique_fd.h"

// The board's standard output as lines that never hold the board up: a pipe nobody reads (a
// coproc left alone) or a stopped terminal must not keep it from answering the line. A line is
// written at once when there is room; what does not fit waits in a small buffer that the board
// empties whenever the output can take more, and a line that finds the buffer full is dropped and
// counted. Lines are never cut: one is kept whole or dropped whole.
//
// Writing without blocking must not change how others see the stream: the non-blocking flag
// belongs to the open file description, which the shell and other programs on the same terminal
// or pipe share. So a pipe, FIFO or terminal is opened afresh through /proc/self/fd, which gives
// a description of the board's own; a socket is written with MSG_DONTWAIT; a regular file is
// written as it is, since writing to one does not wait for a reader.
class CNonBlockingOutput {
public:
    explicit CNonBlockingOutput(int fd);
    CNonBlockingOutput(const CNonBlockingOutput&) = delete;
    CNonBlockingOutput& operator=(const CNonBlockingOutput&) = delete;

    // Queues text and a line feed, and writes what the output takes now.
    void Line(const std::string& text);
    // Writes what waits, as far as the output takes it now.
    void Flush();
    // True while bytes wait; the board then waits for Fd() to become writable too.
    bool Waiting() const { return !m_waiting.empty(); }
    int Fd() const { return m_own.Valid() ? m_own.Get() : m_fd; }

    // Gives up what still waits (counted as dropped); returns the lines dropped in all.
    std::uint64_t Finish();
    std::uint64_t DroppedLines() const { return m_droppedLines; }

private:
    static constexpr std::size_t kWaitLimit = 16 * 1024;

    int m_fd;
    CUniqueFd m_own;        // a description of the board's own, not blocking
    bool m_socket = false;  // written with MSG_DONTWAIT
    bool m_broken = false;  // the reader has gone: everything is dropped
    std::string m_waiting;
    std::uint64_t m_waitingLines = 0;  // line feeds in m_waiting
    std::uint64_t m_droppedLines = 0;
};
