#pragma once

#include <cstdio>

// The serial ports of this machine, one a line, for --list-ports.
class CPortList {
public:
    // One port a line on out; a note on err when there is none. Returns the exit status.
    static int Print(std::FILE* out, std::FILE* err);
};
