#pragma once

#include <cstdint>
#include <cstdio>

#include "serial/system_serial_port.h"

struct LoadOptions;

// --monitor on the console: the port a successful download left open becomes a terminal. The
// keys of a terminal on standard input go out one by one in raw mode, the board's bytes go to
// standard output, and how the monitor ended is told on standard error. Every signal that would
// end the program puts the terminal and the port (its settings and its lock) back first and
// then ends it as it asked; a stop puts the terminal back until the program is continued.
class CMonitorConsole {
public:
    // Stays on port after a successful download at downloadBaud: sets the line to the monitor's
    // rate when it differs, runs the monitor until it ends or a signal ends it, closes the port,
    // and ends the program the way that signal asked. Returns the exit status.
    static int Attend(CSystemSerialPort& port, std::int32_t downloadBaud,
                      const LoadOptions& options, std::FILE* out, std::FILE* err);
};
