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
    // A reader of standard output that goes away early (a pipe into head) must not end the
    // program half-way through a download: the write fails instead, and the program tells.
    static void KeepRunningWhenReaderGoes();
};
