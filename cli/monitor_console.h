#pragma once

#include <cstdint>
#include <cstdio>

#include "serial/system_serial_port.h"

class CSignalWatch;
struct LoadOptions;

// --monitor on the console: the port a successful download left open becomes a terminal. The
// keys of a terminal on standard input go out one by one in raw mode (the terminal put back on
// every way out), the board's bytes go to standard output, and how the monitor ended is told on
// standard error.
class CMonitorConsole {
public:
    // Stays on port after a successful download at downloadBaud: sets the line to the monitor's
    // rate when it differs, runs the monitor until it ends or signals has a signal, closes the
    // port, and ends the program the way that signal asked. Returns the exit status.
    static int Attend(CSystemSerialPort& port, std::int32_t downloadBaud,
                      const LoadOptions& options, CSignalWatch& signals, std::FILE* out,
                      std::FILE* err);
};
