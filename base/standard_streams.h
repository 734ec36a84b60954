#pragma once

// Descriptors 0, 1 and 2 of a program. A program started with one of them closed would hand
// that number to the next file it opens: a serial port on descriptor 1 would then carry every
// line meant for standard output onto the line.
class CStandardStreams {
public:
    // Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, so that nothing the
    // program opens later can take their place. Call first thing in main, before anything is
    // opened. Returns false when a closed one could not be filled (the program should stop).
    static bool EnsureOpen();
};
